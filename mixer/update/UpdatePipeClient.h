#pragma once

#include "update/Durum.h"

#include "protocol/UpdatePipeProtocol.h"

#include <sys/types.h>

namespace bramo::guncelleme
{

// One transaction with the service's update pipe: the command word, the whole
// reply. Blocking, keeps no state; never on the message thread. An empty
// record (yanitAlindi false) when the service cannot be reached, does not
// answer within replyTimeoutMs, or the pipe is served by anyone but the service.
Durum queryService (const juce::String& commandWord);

// The whole reply must arrive within this long.
inline constexpr int replyTimeoutMs = ::guncelleme::UpdatePipeProtocol::replyTimeoutMs;

// Who may serve the pipe: root, or the service's own user when a test runs it.
inline bool isServiceUid (uid_t uid)
{
    return ::guncelleme::is_service_uid (uid);
}

juce::StringPairArray parseStatusReply (const juce::String& reply);
juce::String unescapeValue (const juce::String& text);

// Bytes as mebibytes with one decimal and a decimal comma ("12,5").
juce::String formatMegabytes (juce::int64 bytes);

// Parses a whole reply text into a record (empty text: empty record).
Durum statusFromReply (const juce::String& reply);

} // namespace bramo::guncelleme
