// Where the appearance is stored: one settings file under the XDG config folder, in the folder
// named as the program and its state folder are, never relative to the current folder; and a
// value saved where earlier versions kept it is not lost.
#include "Morvo/Platform/AppearanceStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace morvo;

namespace {

// HOME, XDG_CONFIG_HOME and the current folder set for one case, put back afterwards.
class Environment {
public:
    Environment(const QString& home, std::optional<QByteArray> configHome, const QString& currentFolder)
        : home_(qgetenv("HOME")),
          hadConfigHome_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
          configHome_(qgetenv("XDG_CONFIG_HOME")),
          currentFolder_(QDir::currentPath()) {
        qputenv("HOME", QFile::encodeName(home));
        if (configHome) qputenv("XDG_CONFIG_HOME", *configHome);
        else qunsetenv("XDG_CONFIG_HOME");
        QDir::setCurrent(currentFolder);
    }
    ~Environment() {
        qputenv("HOME", home_);
        if (hadConfigHome_) qputenv("XDG_CONFIG_HOME", configHome_);
        else qunsetenv("XDG_CONFIG_HOME");
        QDir::setCurrent(currentFolder_);
    }

private:
    QByteArray home_;
    bool hadConfigHome_;
    QByteArray configHome_;
    QString currentFolder_;
};

// Every file under `folder`, relative to it.
QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (QFileInfo(dir.filePath(entry)).isDir())
            for (const QString& inner : filesUnder(dir.filePath(entry))) files << entry + "/" + inner;
        else files << entry;
    }
    return files;
}

TEST(AppearanceStoreLocation, WrittenUnderTheAbsoluteConfigFolderOnly) {
    struct Case {
        const char* name;
        std::optional<QByteArray> configHome;  // "@" stands for the temporary folder
        const char* expected;                  // relative to the temporary folder
    } cases[] = {
        {"unset", std::nullopt, "home/.config/morvo/morvo.conf"},
        {"empty", QByteArray(""), "home/.config/morvo/morvo.conf"},
        {"relative", QByteArray("rel-config"), "home/.config/morvo/morvo.conf"},
        {"relative with a dot", QByteArray("./cfg"), "home/.config/morvo/morvo.conf"},
        {"absolute", QByteArray("@/config"), "config/morvo/morvo.conf"},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString home = root.filePath("home");
        const QString current = root.filePath("work");
        QDir().mkpath(home);
        QDir().mkpath(current);
        std::optional<QByteArray> configHome = c.configHome;
        if (configHome) configHome->replace("@", QFile::encodeName(root.path()));
        Environment environment(home, configHome, current);

        AppearanceStore(AppearanceStore::standardSettings()).setAppearance(AppAppearance::light);
        EXPECT_EQ(filesUnder(root.path()).join(", ").toStdString(), c.expected) << c.name;
        EXPECT_EQ(AppearanceStore::standardSettingsPath().toStdString(), root.filePath(c.expected).toStdString())
            << c.name;
        EXPECT_EQ(AppearanceStore(AppearanceStore::standardSettings()).appearance(), AppAppearance::light) << c.name;
    }
}

TEST(AppearanceStoreLocation, AValueSavedByAnEarlierVersionIsCarriedOverOnce) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath("home");
    QDir().mkpath(home);
    Environment environment(home, std::nullopt, root.path());
    const QString earlier = home + "/.config/Morvo/Morvo.conf";
    const QString current = home + "/.config/morvo/morvo.conf";
    QSettings(earlier, QSettings::IniFormat).setValue(AppearanceStore::key, "light");

    // The earlier value is read and written to the new file.
    EXPECT_EQ(AppearanceStore(AppearanceStore::standardSettings()).appearance(), AppAppearance::light);
    EXPECT_EQ(QSettings(current, QSettings::IniFormat).value(AppearanceStore::key).toString(), "light");

    // From then on the new file is the one read and written; the earlier one is left as it was.
    AppearanceStore(AppearanceStore::standardSettings()).setAppearance(AppAppearance::dark);
    EXPECT_EQ(AppearanceStore(AppearanceStore::standardSettings()).appearance(), AppAppearance::dark);
    EXPECT_EQ(QSettings(earlier, QSettings::IniFormat).value(AppearanceStore::key).toString(), "light");

    // A missing earlier file, or one without the key, leaves the default.
    QTemporaryDir fresh;
    QDir().mkpath(fresh.filePath("home/.config/Morvo"));
    QSettings(fresh.filePath("home/.config/Morvo/Morvo.conf"), QSettings::IniFormat).setValue("other", "x");
    Environment freshEnvironment(fresh.filePath("home"), std::nullopt, fresh.path());
    EXPECT_EQ(AppearanceStore(AppearanceStore::standardSettings()).appearance(), AppAppearance::dark);
    EXPECT_FALSE(QFileInfo::exists(fresh.filePath("home/.config/morvo/morvo.conf")));
}

}  // namespace
