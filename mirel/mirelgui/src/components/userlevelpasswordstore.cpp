/*
 * Keeps user-level passwords and the auto-set level in the group "userlevel" of a MirelSettings
 * opened for "mirel". The group is entered once in the constructor, so every key is relative to
 * it, and the destructor syncs. Passwords pass through scramble on write and unscramble on read,
 * so only the scrambled form is stored.
 */
#include "userlevelpasswordstore.h"

#include <mirelmain/mirelsettings.h>

#include <QByteArray>
#include <QRandomGenerator>

namespace mirel {

namespace {

const char* const kGroup = "userlevel";
const char* const kAutosetKey = "autoset-ul";
constexpr int kBlockLength = 128;

// Any fixed bytes do; files written with other bytes read as wrong passwords.
const unsigned char kScrambleKey[kBlockLength] = {
    0x73, 0x03, 0x9f, 0xab, 0x6e, 0x02, 0x74, 0xf5, 0x96, 0x39, 0xf4, 0x3f, 0xfc, 0x88, 0x37, 0xdf,
    0x89, 0x33, 0x5f, 0x38, 0x4d, 0x92, 0x02, 0xfb, 0xab, 0xb6, 0xc5, 0xd2, 0x4e, 0x54, 0x12, 0x9a,
    0x1c, 0x6e, 0xc3, 0x48, 0xf3, 0x31, 0x2c, 0x8f, 0x03, 0x11, 0x01, 0xae, 0x2a, 0x66, 0xce, 0x8a,
    0x5e, 0xa9, 0xa5, 0xd1, 0x89, 0x78, 0x23, 0xaf, 0xbf, 0x9b, 0xca, 0x34, 0x85, 0xaf, 0x6a, 0xe2,
    0x35, 0x32, 0x68, 0x0c, 0x19, 0xcc, 0x96, 0x8a, 0x9a, 0x93, 0xa0, 0xde, 0x73, 0x43, 0xc3, 0x25,
    0x31, 0x71, 0xec, 0x7b, 0x5a, 0xa0, 0xf4, 0xce, 0xd0, 0x1e, 0x68, 0xaa, 0x18, 0xd1, 0x0e, 0x28,
    0x39, 0x81, 0x76, 0x30, 0x58, 0x30, 0x17, 0xc5, 0xd0, 0x37, 0xb8, 0x41, 0xe4, 0x36, 0x0d, 0x71,
    0x22, 0x2f, 0x59, 0x88, 0x42, 0x9c, 0xdf, 0x51, 0xaf, 0x52, 0x32, 0x50, 0x8b, 0x7d, 0x6a, 0x45,
};

// Exclusive or with the key, repeating the key every 128 bytes; applying it twice restores the
// input, so scramble and unscramble share this one function.
void combineWithKey(QByteArray& bytes) {
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ kScrambleKey[i % kBlockLength]);
}

} // namespace

UserlevelPasswordStore::UserlevelPasswordStore() : _settings(std::make_unique<MirelSettings>(QStringLiteral("mirel"))) {
    // Entered once and never left, so every key below lives inside the group.
    _settings->beginGroup(QLatin1String(kGroup));
}

UserlevelPasswordStore::~UserlevelPasswordStore() { _settings->sync(); }

QSettings* UserlevelPasswordStore::settings() const { return _settings.get(); }

bool UserlevelPasswordStore::contains(int level) const { return _settings->contains(key(level)); }

QString UserlevelPasswordStore::savedPassword(int level) const {
    // An absent key yields an empty string, which unscrambles to an empty password.
    return unscramble(_settings->value(key(level), QString()).toString());
}

void UserlevelPasswordStore::savePassword(int level, const QString& password) {
    _settings->setValue(key(level), scramble(password));
}

void UserlevelPasswordStore::removePassword(int level) { _settings->remove(key(level)); }

// Returns -1 when the key is absent as well as when it holds -1.
int UserlevelPasswordStore::autosetLevel() const { return _settings->value(QLatin1String(kAutosetKey), -1).toInt(); }

// Turning off a level that is not the current one changes nothing: with level 2 set, setAutoset(3,
// false) keeps 2.
void UserlevelPasswordStore::setAutoset(int level, bool on) {
    if (on)
        _settings->setValue(QLatin1String(kAutosetKey), level);
    else if (autosetLevel() == level)
        _settings->setValue(QLatin1String(kAutosetKey), -1);
}

QString UserlevelPasswordStore::scramble(const QString& password) {
    QByteArray text = password.toLatin1().toBase64();
    // Short encodings are padded so that all of them store 127 bytes: "abc" encodes to "YWJj" (4
    // bytes), then '$' and 122 random characters. Encodings of 128 bytes or more get no padding
    // and no '$'.
    if (text.size() < kBlockLength) {
        // Base64 has no '$': the reader finds the end of the password there.
        text += '$';
        // bounded(94) gives 0 to 93, so each padding byte lies between '!' and '~'.
        QRandomGenerator* random = QRandomGenerator::global();
        while (text.size() < kBlockLength - 1)
            text += static_cast<char>(33 + random->bounded(94));
    }
    combineWithKey(text);
    // Base64 again, so the bytes after the exclusive or, which may have any value, fit in a
    // Latin-1 settings string.
    return QString::fromLatin1(text.toBase64());
}

QString UserlevelPasswordStore::unscramble(const QString& stored) {
    QByteArray text = QByteArray::fromBase64(stored.toLatin1());
    combineWithKey(text);
    // With no '$', as for an unpadded long encoding, the whole text is decoded.
    const int end = text.indexOf('$');
    if (end >= 0)
        text.truncate(end);
    return QString::fromLatin1(QByteArray::fromBase64(text));
}

} // namespace mirel
