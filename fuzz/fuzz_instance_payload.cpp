// The single-instance message: any payload decodes to an argument list or to nothing; a list
// that decodes is encoded to a message that carries it unchanged.
#include <QtEndian>

#include "fuzz/fuzz_support.h"
#include "trelvan/core/instance_channel.h"

using trelvan::InstanceChannel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QStringList> arguments =
        InstanceChannel::decodePayload(fuzz::input(data, size));
    if (!arguments) return 0;
    const QByteArray message = InstanceChannel::encodeMessage(*arguments);
    FUZZ_CHECK(message.size() >= 5 && message[0] == InstanceChannel::kVersion);
    const quint32 length = qFromBigEndian<quint32>(message.constData() + 1);
    FUZZ_CHECK(length == quint32(message.size() - 5));
    const std::optional<QStringList> back = InstanceChannel::decodePayload(message.mid(5));
    FUZZ_CHECK(back && *back == *arguments);
    return 0;
}
