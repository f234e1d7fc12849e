// Export macro of the class library: classes and functions marked ZORB_API live once per
// process in Zorb.dll; everything else in these headers is compiled into every module.
#pragma once

#ifdef ZORB_BUILD
#define ZORB_API __declspec(dllexport)
#else
#define ZORB_API __declspec(dllimport)
#endif
