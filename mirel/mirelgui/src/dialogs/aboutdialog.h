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
    static const QString LicenseFile;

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

    std::unique_ptr<Ui::AboutDialog> _ui;
};

} // namespace mirel
