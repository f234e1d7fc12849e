// The object cards and their pictures of the history connections (client kind 4), one of each
// per device, keyed "<name>_<number>" (payloads after the type byte; "name" = NUL-terminated
// name + 32-bit number):
//   "get_cardobj <name>_<number>;" -> block 43 {name, body, tail: u32 L, L bytes of the device
//                                     record, picture name}; a device without a card gets the
//                                     name alone (an empty body)
//   "get_imgobj <name>_<number>;"  -> block 51 {name (at most 40 characters), picture record:
//                                     name, 0, u32 size, size bytes}; size 0 without a picture
//   block 44 {name, body}           -> the card's body replaced (the device part and the picture
//                                     name stay); right 4 (edit cards)
//   block 50 {name, picture record} -> the picture replaced; a record of size 0 (or none) deletes
//                                     it and empties the card's picture name; right 4
// The rights are those of the device table's users (SimDevices::SetRights). Without the right:
// "send_msg Нет прав: <what>;" and nothing changes.
//
// Demo cards (AddDemoCards): for the first vehicles of a fleet, texts, two or three people, the
// names of their inputs and a picture drawn and encoded as JPEG with the platform's encoder
// when it is first asked for.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <map>
#include <string>

#include "Devices.h"
#include "Fleet.h"
#include "SimServer.h"

#define SIMCARD_RIGHT_CARDS 0x10

class SimCards {
public:
    explicit SimCards(SimDevices* devices);
    ~SimCards();
    SimCards(const SimCards&) = delete;
    SimCards& operator=(const SimCards&) = delete;

    // A card: its body (the read form without the tail), the device part and the picture name.
    void SetCard(const char* name, UINT32 number, const std::string& body, const std::string& device,
                 const char* pictureName);
    void SetPicture(const char* name, UINT32 number, const char* pictureName, const std::string& bytes);
    std::string Body(const char* name, UINT32 number) { return Field(name, number, &Card::body); }
    std::string PictureName(const char* name, UINT32 number) { return Field(name, number, &Card::pictureName); }
    std::string PictureBytes(const char* name, UINT32 number) { return Field(name, number, &Card::picture); }
    // Demo cards for the first `count` vehicles of the fleet.
    void AddDemoCards(SimFleet& fleet, unsigned count = 50);
    void Attach(SimServer& sim);

    // A body of the read form: the object number, six texts and up to 20 persons of five texts.
    static std::string MakeBody(INT32 objectNumber, const char* const texts[6], const char* const (*people)[5],
                                int peopleCount);
    // A device part: a device record's image with the names of its twelve inputs.
    static std::string MakeDevice(const char* const inputs[12]);
    // A picture of w x h pixels with a text on it, encoded as JPEG; empty without the encoder.
    static std::string DrawPicture(const char* text, int w, int h);

private:
    struct Card {
        std::string body, device, pictureName, picture;
        bool demoPicture = false;   // drawn when first asked for
        std::string demoText;
    };
    std::string Field(const char* name, UINT32 number, std::string Card::*field);
    // The device of a command ("<name>_<number>") or of a block (name, number; *at = where the
    // rest begins); a malformed one is answered "err;".
    static bool TakeKey(const SimRequest& r, std::string* name, UINT32* number);
    static bool TakeName(const SimRequest& r, std::string* name, UINT32* number, unsigned long* at);
    void OnGetCard(SimRequest& r);
    void OnGetPicture(SimRequest& r);
    void OnWriteCard(SimRequest& r);
    void OnWritePicture(SimRequest& r);

    CRITICAL_SECTION m_lock;
    SimDevices* m_devices;
    std::map<std::string, Card> m_cards;
};
