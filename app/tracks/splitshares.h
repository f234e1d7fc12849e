// The shares of a splitter's panes kept in a settings file: the count under "coun" and the
// shares (floats) under "proc" of one section, as the route information window and the report
// window keep them.
#pragma once

class KSplitter;

// The kept shares set on the splitter; false (the splitter untouched) when none are kept.
bool LoadSplitShares(KSplitter& splitter, const char* ini, const char* section);
// The splitter's present shares written; nothing when it has no panes.
void SaveSplitShares(KSplitter& splitter, const char* ini, const char* section);
