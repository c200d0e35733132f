#pragma once
// The one stored setting, the appearance, under the QSettings key "morvo.appearance" ("dark" or
// "light"; a missing or unknown value reads as dark). Every window and menu reads the same store
// object, so a write from one of them is seen by all at once.
//
// The standard settings file is $XDG_CONFIG_HOME/morvo/morvo.conf, in the folder named as the
// program and its state folder are; an unset, empty or relative XDG_CONFIG_HOME means
// $HOME/.config, as the base-directory rules say. Versions before kept it in Morvo/Morvo.conf of
// the same folder: a value found there is carried over once, while the new file has none.

#include "Morvo/Platform/Appearance.h"

#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

namespace morvo {

class AppearanceStore : public QObject {
    Q_OBJECT

public:
    static constexpr const char* key = "morvo.appearance";

    // The application gives standardSettings(); a null `settings` is refused with
    // std::invalid_argument.
    explicit AppearanceStore(std::shared_ptr<QSettings> settings, QObject* parent = nullptr);

    AppAppearance appearance() const;
    // The raw stored text, empty when the key is missing.
    QString storedValue() const;
    // Writes the raw value at once (also when it is already stored); notifies when the value read
    // changes.
    void setAppearance(AppAppearance appearance);

    // The standard settings file's path, from the environment as it is now.
    static QString standardSettingsPath();
    // The standard settings, with a value of the earlier file carried over.
    static std::shared_ptr<QSettings> standardSettings();

signals:
    void appearanceChanged(morvo::AppAppearance appearance);

private:
    std::shared_ptr<QSettings> settings_;
    AppAppearance current_;
};

}  // namespace morvo
