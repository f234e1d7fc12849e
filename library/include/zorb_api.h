// Export macro of the class library: classes and functions marked ZORB_API live once per
// process in Zorb.dll; everything else in these headers is compiled into every module.
// A module that links no Zorb.dll and compiles the library sources it needs for itself (the
// text renderer) defines ZORB_STANDALONE: the marked classes are then that module's own,
// neither imported from Zorb.dll nor exported by the module.
#pragma once

#if defined(ZORB_BUILD)
#define ZORB_API __declspec(dllexport)
#elif defined(ZORB_STANDALONE)
#define ZORB_API
#else
#define ZORB_API __declspec(dllimport)
#endif
