#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What a modem received, a status report or a message (or a part of one),
// as the modem library hands it over (Sms_Received): decoded, with the
// modem's own PDU as what names it, so that an item read twice (the
// program ended before the modem let go of it) is known again.
struct ReceivedItem
{
    enum class Kind { Report, Message, Unreadable };

    int id = 0;     // the library's, for Sms_Kept
    QString device; // the modem that received it
    QString pdu;    // hexadecimal, as the modem gave it
    Kind kind = Kind::Unreadable;

    // A status report: on which submit (its reference on that modem, and
    // the number it went to), and what came of it.
    int reference = -1;
    QString recipient;
    int status = 0; // TP-ST
    QDateTime submitted;
    QDateTime discharged;

    // A message: from whom, when, and what (one part of `parts`).
    QString sender;
    QDateTime sent;
    QString text;
    int concat = -1;
    int part = 1;
    int parts = 1;

    QString why; // unreadable: what is wrong with it

    // Caps on what is outside input: a longer field makes the item
    // unreadable.
    static constexpr int kMaxSender = 32;
    static constexpr int kMaxPartText = 160;
    static constexpr int kMaxParts = 16;

    // The library's "name=value" lines (code page 936); nullopt when they
    // name no item.
    static std::optional<ReceivedItem> parse(const QByteArray &lines);
};
