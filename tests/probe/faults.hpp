// Faults the probe makes on purpose, shared by its single- and multi-threaded
// modes.
#pragma once

// Pushes a "deepRecursion" frame per level (its line is the level) and takes a
// large block of the machine stack at each, until the stack ends.
int deepRecursion(int level);

// Writes through a null pointer: a real segmentation fault.
void writeThroughNull();
