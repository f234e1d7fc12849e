// The request service behind messages 505, 506 and 601: each message becomes a pool job, and the
// job's result the message's answer, copied into the caller's buffer within the sizes the caller
// gave. The caller's thread waits for the job (at most the pool's wait, 30 s).
//
//   505, word 14's low byte 0: word 1 a NUL-terminated command, replaced by the reply; word 2 the
//        reply's capacity (word 1 holds capacity + 1 bytes); word 16 an optional int* for the
//        reply's length.
//   505, word 14's low byte = a block type: word 1 the payload of word 2 bytes, replaced by the
//        reply; the capacity is *word 16 when given, else word 2.
//   506: word 1 an OndrelDev of word 2 >= 7,576 bytes, filled from "get_dev_info"; words 3 on and
//        13 replace its name and number when word 13 is not 0.
//   601 with word 14's low byte 1: the same record, its memory image from "get_edprom g" copied
//        into its eprom block, at most leneprom bytes (the size of the caller's block).
// Every answer is 1 when served, 0 otherwise; nothing is sent before the server parameters came.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "ProcThreads.h"
#include "plugin.h"

// How a failed text command is shown (a message box "send err" unless set).
typedef void (*FetchNotice)(const char* text, const char* caption, void* arg);

class FetchService {
public:
    explicit FetchService(ProcThreads* pool);

    void SetReady(bool ready) { m_ready = ready; }
    bool Ready() const { return m_ready; }
    void SetNotice(FetchNotice notice, void* arg);

    int SendCmdServer(const PluginMsg& msg);
    int FetchDevData(const PluginMsg& msg);
    int GetEprom(const PluginMsg& msg);

private:
    int TextCommand(const PluginMsg& msg);
    int DataBlock(const PluginMsg& msg);
    int DeviceJob(long kind, const PluginMsg& msg, std::vector<unsigned char>* result);
    void Notice(const char* text, const char* caption);

    ProcThreads* m_pool;
    volatile bool m_ready;
    FetchNotice m_notice;
    void* m_noticeArg;
};
