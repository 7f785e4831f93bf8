#include "SynEditHighlighter.h"
