#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace mirel {

class MirelSettings;

// Saved passwords of user levels and the level to take automatically, in
// the group "userlevel" of the per-user main settings file:
//   ul<level>    the password of that level, scrambled
//   autoset-ul   the level to take automatically, -1 for none
// Scrambling only keeps passwords from being read at a glance; the product
// and the frame read what the other wrote, so its form must not change.
class UserlevelPasswordStore {
public:
    UserlevelPasswordStore();
    // Writes pending changes to the file.
    ~UserlevelPasswordStore();
    UserlevelPasswordStore(const UserlevelPasswordStore&) = delete;
    UserlevelPasswordStore& operator=(const UserlevelPasswordStore&) = delete;

    bool contains(int level) const;
    // The unscrambled password of `level`; empty when none is saved.
    QString savedPassword(int level) const;
    void savePassword(int level, const QString& password);
    void removePassword(int level);
    // -1 when none.
    int autosetLevel() const;
    // On: `level` becomes the level to take. Off: no level any more, but only
    // if `level` was it.
    void setAutoset(int level, bool on);

    // The stored form of `password`: Base64 of its Latin-1 bytes, padded to
    // 127 characters after a '$' with random printable characters when
    // shorter than 128, combined with a fixed key by exclusive or, in Base64.
    static QString scramble(const QString& password);
    static QString unscramble(const QString& stored);

    QSettings* settings() const;

private:
    static QString key(int level) { return QStringLiteral("ul%1").arg(level); }

    std::unique_ptr<MirelSettings> _settings;
};

} // namespace mirel
