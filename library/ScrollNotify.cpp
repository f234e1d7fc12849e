#include "ZorbStyle.h"

bool InstallScrollNotify() { return false; }
bool IsScrollNotifyInstalled() { return false; }
