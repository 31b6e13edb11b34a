#include "settings/Configuration.h"
