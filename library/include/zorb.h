// Everything of the class library's foundations in one include.
#pragma once

#include "zorb_api.h"
#include "KThread.h"
#include "ReserveMemory.h"
#include "DebugLog.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"
#include "KMultiStruct.h"
