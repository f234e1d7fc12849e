// The plug-in messages answered from the base point store (word numbers of PluginMsg):
//   205: word 1 a 4880-byte record buffer, words 3 on a name: the first base point of that name
//        is copied into the buffer; 1, or 0 when none has it.
//   206: word 1 a 44-byte task used as key, words 3 on a name: in the first base point of that
//        name the first task equal to the key (device number, name, planned arrival) is copied
//        over it; 1 when the base point is there (matched or not), 0 when not.
//   425: word 1 a 4880-byte buffer whose bytes 4 to 11 hold the position: the first base point
//        containing it is copied over the buffer; 1 for any buffer, 0 for none.
// A word 2 that is given must cover the record the buffer is to take.
#pragma once

#include "StBPoints.h"
#include "plugin.h"

int AnswerFindBasePoint(StBPoints& store, const PluginMsg& msg);
int AnswerBasePointTask(StBPoints& store, const PluginMsg& msg);
int AnswerFindBasePointAt(StBPoints& store, const PluginMsg& msg);
