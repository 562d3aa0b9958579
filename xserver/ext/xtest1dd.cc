#include "ext/xtest1dd.h"
