import os
import sys

# The tests' helper modules (texts.py) beside them.
sys.path.insert(0, os.path.dirname(__file__))
