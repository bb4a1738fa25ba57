/*
 * Decodes one PDU and writes it out as text: the id, the device and the PDU as given come first,
 * then a kind line and the fields of that kind. The PDU goes out whatever the decoder made of it,
 * so an unreadable item still carries its data beside the reason.
 */
#include "sms/ReceivedLines.h"

#include "sms/AnsiCodec.h"
#include "sms/SmsPdu.h"

namespace sms {
namespace {

// Four digits per UTF-16 unit, high nibble first: "A" (0x0041) gives 0041, and a surrogate pair
// gives eight digits.
std::string hexOf(const std::u16string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char16_t c : text) {
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(c >> shift) & 0xF];
    }
    return out;
}

} // namespace

std::string receivedLines(int id, const std::string &device, const std::string &pdu)
{
    const Received received = decodeReceived(pdu);
    std::string out = "id=" + std::to_string(id) + "\n";
    out += "device=" + ansi::inCodePage(device) + "\n";
    out += "pdu=" + pdu + "\n";
    switch (received.kind) {
    case Received::Kind::StatusReport: {
        const StatusReport &r = received.report;
        out += "kind=report\n";
        out += "reference=" + std::to_string(r.reference) + "\n";
        out += "recipient=" + ansi::fromUnicode(r.recipient) + "\n";
        out += "status=" + std::to_string(r.status) + "\n";
        out += "submitted=" + r.submitted.iso() + "\n";
        out += "discharged=" + r.discharged.iso() + "\n";
        break;
    }
    case Received::Kind::Deliver: {
        const Deliver &d = received.deliver;
        out += "kind=message\n";
        out += "sender=" + hexOf(d.sender) + "\n";
        out += "sent=" + d.sent.iso() + "\n";
        out += "text=" + hexOf(d.text) + "\n";
        // Reference 0 is a valid one; only a negative value leaves both lines out.
        if (d.concatReference >= 0) {
            out += "concat=" + std::to_string(d.concatReference) + "\n";
            out += "part=" + std::to_string(d.part) + "/" + std::to_string(d.parts) + "\n";
        }
        break;
    }
    case Received::Kind::Unreadable:
        out += "kind=unreadable\n";
        out += "why=" + ansi::inCodePage(received.why) + "\n";
        break;
    }
    return out;
}

} // namespace sms
