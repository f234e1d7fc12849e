// The real main program with the host probe and no map: every plug-in message the host acts on,
// the callbacks that need no map, and the frame's messages to the history plug-in's exports.
// Each test has the probe run one scenario inside the program and fails with every check it
// journalled as failed (see tests/support/plugins/hostprobe*.cpp for what each one looks at).
#include <gtest/gtest.h>

#include "probe_run.h"

using tolvatest::ExpectScenario;

namespace {

void Bare(const char* scenario, DWORD ms = 90000) { ExpectScenario(false, scenario, ms); }

}  // namespace

// Binding: the seventeen callbacks by name in the main program's module.
TEST(HostCallbacks, AllBoundByName) { Bare("bind"); }
// XSendPluginsMessage: answer, word 15, trailing pointer, payload, a worker thread as sender.
TEST(HostCallbacks, SendReachesThePlugins) { Bare("send"); }
// XPostPluginsMessage from four threads: all delivered in order per thread on the main thread.
TEST(HostCallbacks, PostsFromWorkerThreadsArriveInOrder) { Bare("post"); }

TEST(HostMessages, SetParentTitle101) { Bare("msg101"); }
// 102: rebuilt in its 3,280-byte room; a rebuild that does not fit is refused and the user told.
TEST(HostMessages, EditSensorEvent102) { Bare("msg102"); }
TEST(HostMessages, InsertMenu254) { Bare("msg254"); }
// 301: the search bar's progress; its kind travels by value.
TEST(HostMessages, Progress301) { Bare("msg301"); }
TEST(HostMessages, PrintFont350AndRepearFuel420AreTheHostsAlone) { Bare("msg350-420"); }
// 400: the statistics block is read no further than word 2.
TEST(HostMessages, AdvMarshrut400) { Bare("msg400"); }
TEST(HostMessages, RouteWindows421And423) { Bare("msg421-423"); }
TEST(HostMessages, CentreAndRedraw570_900_901) { Bare("msg570-900-901"); }
TEST(HostMessages, DeviceProperties705) { Bare("msg705"); }
TEST(HostMessages, CurrentDevice709And711) { Bare("msg709-711"); }
TEST(HostMessages, CurrentUser800) { Bare("msg800"); }
TEST(HostMessages, ServerMessage890) { Bare("msg890"); }
TEST(HostMessages, PreDrawMap930) { Bare("msg930"); }
// 990: the document window that hosts the plug-in's window belongs to the main thread.
TEST(HostMessages, RegisterWindow990) { Bare("msg990"); }

TEST(HostCallbacks, CardObjects) { Bare("cards"); }
// XInitBase from a worker: PSetBase reaches the plug-ins on the main thread.
TEST(HostCallbacks, InitBaseFromAWorker) { Bare("initbase"); }
TEST(HostCallbacks, WithoutAMapEverythingSaysNo) { Bare("nomap"); }
TEST(HostCallbacks, StartReadPointsTimes) { Bare("readpoints"); }
TEST(HostCallbacks, RepearFuel) { Bare("fuel"); }
// XAddMarshrut hands a route on only when it loaded.
TEST(HostCallbacks, AddMarshrut) { Bare("route"); }
// XRedrawAllWndMap: coalesced to one redraw a second, no request lost, one redraw thread.
TEST(HostCallbacks, RedrawRequestsCoalesce) { Bare("redraw"); }
TEST(HostWindowMessages, HistoryExportsThroughTheFrame) { Bare("wndmsgs"); }
