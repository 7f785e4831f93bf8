#include "WinApi.h"
