// The drawing library (GDI+) of a plug-in: started by the first user, stopped by the last.
#pragma once

namespace plugkit {

// True when the library runs.
bool StartGdiplus();
void StopGdiplus();
// Whether it runs now.
bool GdiplusRunning();

}  // namespace plugkit
