/*
 * Keeps the appearance setting in a QSettings file. The constructor reads the stored value once
 * into current_. setAppearance writes and syncs on every call, but updates current_ and signals
 * only when the value differs. standardSettings opens the file under the config home and, when
 * that file lacks the key, copies the key from Morvo/Morvo.conf in the same folder.
 */
#include "Morvo/Platform/AppearanceStore.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace morvo {

namespace {

// $HOME when it is an absolute path, else the account's home folder.
QString homeFolder() {
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/')) return QDir::cleanPath(QFile::decodeName(home));
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r fills `entry`, using `buffer` for its strings. A failure, a missing entry, or a
    // home folder that does not start with '/' falls back to "/".
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return QDir::cleanPath(QFile::decodeName(found->pw_dir));
    return QStringLiteral("/");
}

QString configHome() {
    const QByteArray value = qgetenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used; an empty or relative value falls back to the home
    // folder's .config.
    if (value.startsWith('/')) return QDir::cleanPath(QFile::decodeName(value));
    return homeFolder() + QStringLiteral("/.config");
}

AppAppearance read(const QSettings& settings) {
    const QByteArray raw = settings.value(AppearanceStore::key).toString().toUtf8();
    // Any missing or unknown value, "Dark" with a capital for example, reads as dark.
    return appAppearanceFromRawValue(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())))
        .value_or(AppAppearance::dark);
}
}  // namespace

AppearanceStore::AppearanceStore(std::shared_ptr<QSettings> settings, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      current_(settings_ ? read(*settings_) : throw std::invalid_argument("AppearanceStore needs its settings")) {}

AppAppearance AppearanceStore::appearance() const { return current_; }

QString AppearanceStore::storedValue() const { return settings_->value(key).toString(); }

void AppearanceStore::setAppearance(AppAppearance appearance) {
    const std::string_view raw = rawValue(appearance);
    settings_->setValue(key, QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));
    settings_->sync();
    // The write and sync happen even when the value is unchanged; only the signal depends on a
    // change.
    if (appearance == current_) return;
    current_ = appearance;
    emit appearanceChanged(appearance);
}

QString AppearanceStore::standardSettingsPath() { return configHome() + QStringLiteral("/morvo/morvo.conf"); }

std::shared_ptr<QSettings> AppearanceStore::standardSettings() {
    auto settings = std::make_shared<QSettings>(standardSettingsPath(), QSettings::IniFormat);
    // The earlier file is read only while the new one lacks the key. After the first copy or write
    // it is never read again.
    if (!settings->contains(key)) {
        const QString earlier = configHome() + QStringLiteral("/Morvo/Morvo.conf");
        if (QFileInfo(earlier).isFile()) {
            const QSettings old(earlier, QSettings::IniFormat);
            if (old.contains(key)) {
                settings->setValue(key, old.value(key));
                settings->sync();
            }
        }
    }
    return settings;
}

}  // namespace morvo
