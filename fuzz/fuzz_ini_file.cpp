// The INI store: any file parses; values set afterwards read back unchanged after a save and a
// new read (line breaks become spaces), and the other lines stay as they were. The Boolean
// reading of the configuration store accepts or refuses any text.
#include "fuzz/fuzz_support.h"
#include "trelvan/config/config_store.h"
#include "trelvan/config/ini_file.h"

using trelvan::ConfigStore;
using trelvan::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::input(data, size);
    IniFile ini;
    ini.parse(bytes);
    const QByteArray before = ini.toUtf8();

    // Saved and read again, an untouched document is the same document.
    IniFile again;
    again.parse(before);
    FUZZ_CHECK(again.toUtf8() == before);

    // Every line of the input, as a value, and as a Boolean.
    const QList<QByteArray> lines = bytes.split('\n');
    int n = 0;
    for (const QByteArray& line : lines) {
        const QString text = QString::fromUtf8(line);
        (void)ConfigStore::readBool(text);
        if (n >= 4) continue;
        const QString key = ConfigStore::storedKeys().value(n % ConfigStore::storedKeys().size());
        ++n;
        again.setValue(QStringLiteral("config"), key, text);
        QString expected = text;
        expected.replace(u'\r', u' ').replace(u'\n', u' ');
        FUZZ_CHECK(again.value(QStringLiteral("config"), key) == expected);
        IniFile reread;
        reread.parse(again.toUtf8());
        FUZZ_CHECK(reread.value(QStringLiteral("config"), key) == expected);
    }
    return 0;
}
