#include "ReleaseInfo.h"
