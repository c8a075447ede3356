#include "calculator/block_kernel.hpp"
