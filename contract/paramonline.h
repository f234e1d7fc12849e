// The online plug-in's options record (148 bytes, no pointers). The events plug-in receives a
// copy with PM_SETEVENTSOURCE and reads its options from it; that copy never carries the login
// (password and user name are zero there).
#pragma once

#include <windows.h>

#include <stddef.h>

#pragma pack(push, 1)
typedef struct ParamOnLine {
    BYTE firstConnect;     // 0: 1 after load, 0 after the first PSetParamServerNet
    BYTE reconnect;        // 1: connect at start and restore a lost connection
    char address[82];      // 2
    INT32 port;            // 84: the low 16 bits are used
    char password[20];     // 88
    char user[20];         // 108
    UINT16 points;         // 128: last points per device asked from the server
    UINT16 maxHours;       // 130: age limit in hours, 0 = all data
    INT32 events;          // 132: receive the devices' events
    INT32 eventWindow;     // 136: the events plug-in may show its window
    INT32 allEvents;       // 140: "set_param am": 1 all events, 0 only alarm events
    INT32 alarmWindow;     // 144: alarm window for link events without guard
} ParamOnLine;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ParamOnLine) == 148, "online options record");
static_assert(offsetof(ParamOnLine, port) == 84, "port");
static_assert(offsetof(ParamOnLine, password) == 88, "password");
static_assert(offsetof(ParamOnLine, user) == 108, "user");
static_assert(offsetof(ParamOnLine, points) == 128, "points");
static_assert(offsetof(ParamOnLine, events) == 132, "events");
static_assert(offsetof(ParamOnLine, alarmWindow) == 144, "alarm window");
#endif
