// What a modem receives, decoded (status reports, messages and their parts,
// as AT+CMGR, AT+CMGL, +CDS and +CMT give them) and handed to Ostrel: any
// PDU is either unreadable, with a reason, or decoded into fields within
// their bounds; and the library's lines for it read back into the same
// item on Ostrel's side.
//
// Input: raw PDU octets (the fuzzer writes them as the modem's hexadecimal).

#include "sender/record/ReceivedItem.h"
#include "sms/ReceivedLines.h"
#include "sms/SmsPdu.h"
#include "tests/fuzz/FuzzInput.h"

#include <cstdlib>
#include <string>

namespace {

void require(bool promise)
{
    if (!promise)
        std::abort();
}

std::string hexOf(const std::uint8_t *data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// Unit for unit: QString::fromStdU16String would take a leading U+FEFF or
// U+FFFE for a byte order mark.
QString unitsOf(const std::u16string &text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

bool validTime(const sms::NetworkTime &t)
{
    return t.year >= 2000 && t.year <= 2099 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23
        && t.minute <= 59 && t.second <= 59 && t.quarters >= -79 && t.quarters <= 79 && t.iso().size() == 25;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string pdu = hexOf(data, size);
    const sms::Received r = sms::decodeReceived(pdu);
    switch (r.kind) {
    case sms::Received::Kind::Unreadable: require(!r.why.empty()); break;
    case sms::Received::Kind::StatusReport:
        require(r.report.reference >= 0 && r.report.reference <= 255);
        require(r.report.status >= 0 && r.report.status <= 255);
        require(r.report.recipient.size() <= 21);
        require(validTime(r.report.submitted) && validTime(r.report.discharged));
        break;
    case sms::Received::Kind::Deliver:
        require(r.deliver.sender.size() <= 21);
        require(r.deliver.text.size() <= 280);
        require(r.deliver.part >= 1 && r.deliver.part <= r.deliver.parts);
        require(validTime(r.deliver.sent));
        break;
    }
    const std::string lines = sms::receivedLines(1, "/dev/ttyUSB0", pdu);
    // Ostrel reads the same item back, or finds it unreadable by its own
    // caps (more parts than it joins); never a different one.
    const auto item = ReceivedItem::parse(QByteArray::fromStdString(lines));
    require(item.has_value());
    require(item->pdu == QString::fromStdString(pdu));
    if (r.kind == sms::Received::Kind::Unreadable) {
        require(item->kind == ReceivedItem::Kind::Unreadable && !item->why.isEmpty());
        return 0;
    }
    if (item->kind == ReceivedItem::Kind::Report) {
        require(item->reference == r.report.reference && item->status == r.report.status);
        require(item->discharged.isValid());
    } else if (item->kind == ReceivedItem::Kind::Message) {
        require(item->sender == unitsOf(r.deliver.sender));
        require(item->text == unitsOf(r.deliver.text));
        require(item->part == r.deliver.part && item->parts == r.deliver.parts);
    } else {
        require(
            r.kind == sms::Received::Kind::Deliver
            && (r.deliver.parts > ReceivedItem::kMaxParts || r.deliver.text.size() > std::size_t(ReceivedItem::kMaxPartText)));
    }
    return 0;
}
