#pragma once

#include <QDialog>

#include <memory>

class QSettings;

namespace Ui {
class AboutDialog;
}

namespace mirel {

class ResourcePool;

// "About": the product and its version, the frame's and the SDK's versions,
// the libraries used (with their licences) and the build information file.
// Links open through the desktop; where there is none, a Warning is logged.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static const QString MirelVersion;
    // Relative to the current directory.
    static const QString BuildInformationFile;
    // File names of the licence texts, looked up in the licence folders.
    static const QString LicenseFile;        // Qt's LGPL, "about_gnu_lgpl"
    static const QString ProgramLicenseFile; // the program's own, "about_license"

    // Folders holding the licence texts, searched in order: "license" beside
    // the executable, then what the product adds (its installed folder).
    // Never the working directory.
    static QStringList licenseFolders();
    static void addLicenseFolder(const QString& folder);
    // The licence text `name` in the first folder that has it, or the path
    // it should have beside the executable when none has it.
    static QString licensePath(const QString& name);

    explicit AboutDialog(ResourcePool* pool, QWidget* parent = nullptr);
    ~AboutDialog() override;

    // "MIREL <name> <version>" from the product settings; stand-ins without them.
    static QString productName(const QSettings* product);
    static QString productVersion(const QSettings* product);

private slots:
    void _linkClicked(QString url);
    void _showBuildInformation();

private:
    // False (with a Warning logged) when no desktop application took `url`.
    bool openThroughDesktop(const QUrl& url);
    // Opens a licence text, or reports it missing (box and Warning).
    void openLicense(const QString& name);

    std::unique_ptr<Ui::AboutDialog> _ui;
};

} // namespace mirel
