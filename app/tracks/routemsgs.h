// Window messages between the route windows (route list, route statistics, route graphs), the
// routes' statistics threads and the main window. Route windows send them up the parent chain
// (SendMessageToParents: the parent, then its parent, until one answers non-zero); a statistics
// thread only ever posts. wParam / lParam and the answer follow each name.
#pragma once

// RouteSelection* of the graph pane whose cursor moved / 0: every graph window showing the
// route moves its three panes to the cursor moment (SetCursorTime); answer unused.
#ifndef WM_ROUTECURSOR
#define WM_ROUTECURSOR 1631
#endif

// AdvMarshrut* / 0, posted by the route's statistics thread when its statistics were made (only
// when the route was given a window to tell): the statistics window showing it is refreshed.
#ifndef WM_ROUTESTATREADY
#define WM_ROUTESTATREADY 3524
#endif

// 1 / 0 from the sensor graph: open the program's properties dialog.
#ifndef WM_OPENPROPERTIES
#define WM_OPENPROPERTIES 3624
#endif

// AdvMarshrut** array / count: delete these routes. The array belongs to the sender and is valid
// only while the message is handled.
#ifndef WM_DELETEROUTES
#define WM_DELETEROUTES 4074
#endif

// AdvMarshrut* / 0: make the route the selected one (maps and the route list select it).
#ifndef WM_SELECTMARSHRUT
#define WM_SELECTMARSHRUT 4075
#endif

// AdvMarshrut* / Stoianka* (a stop of that route's statistics, or its start or end record):
// route activated at that place; maps centre it, statistics windows select the stop.
#ifndef WM_CENTERMARSHRUT
#define WM_CENTERMARSHRUT 4076
#endif

// AdvMarshrut** array / count: show the statistics of these routes (array as for 4074).
#ifndef WM_SHOWROUTESTAT
#define WM_SHOWROUTESTAT 4077
#endif

// AdvMarshrut** array / count: save these routes to track files (array as for 4074).
#ifndef WM_SAVEROUTES
#define WM_SAVEROUTES 4078
#endif

// const char* device name / device number: the answer is that device's OndrelDev* or 0.
#ifndef WM_GETDEVICE
#define WM_GETDEVICE 9025
#endif

// float* latitude / float* longitude: centre every map there when both are non-zero.
#ifndef WM_CENTERMAPSAT
#define WM_CENTERMAPSAT 11026
#endif

// Messages a sensor graph pane answers itself.
#ifndef WM_GRAFGETSTART
#define WM_GRAFGETSTART 1624  // 0 / 0: view start (PackedTime)
#endif
#ifndef WM_GRAFGETEND
#define WM_GRAFGETEND 1625    // 0 / 0: view end
#endif
#ifndef WM_GRAFSETVIEW
#define WM_GRAFSETVIEW 1626   // view start / view end; no redraw; answer 0
#endif
#ifndef WM_GRAFGETCOUNT
#define WM_GRAFGETCOUNT 1627  // 0 / 0: number of samples
#endif
