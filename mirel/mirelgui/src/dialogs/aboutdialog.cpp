/*
 * Builds the About dialog from the pool's product settings, the frame version constant and the SDK
 * controller's version, and handles its links. Label links go through _linkClicked: two fixed
 * names open licence texts found through licensePath, one opens Qt's about box, and any other link
 * is handed to the desktop, with a Warning logged when nothing opens it. The build information
 * button shows only when that data file exists and opens it in a separate browser window parented
 * to the dialog. Licence folders are a fixed one beside the executable plus a process-wide list
 * that products extend.
 */
#include "aboutdialog.h"

#include "ui_aboutdialog.h"

#include <mirelmain/datafile.h>
#include <mirelmain/logmessage.h>
#include <mirelmain/resourcepool.h>

#include <veliccontroller.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTextBrowser>
#include <QUrl>

namespace mirel {

const QString AboutDialog::MirelVersion = QStringLiteral("6.0.0");
const QString AboutDialog::BuildInformationFile = QStringLiteral("build_information.html");
const QString AboutDialog::LicenseFile = QStringLiteral("lgpl.txt");
const QString AboutDialog::ProgramLicenseFile = QStringLiteral("LICENSE.txt");

namespace {
// A function-local static, built on first use and shared by every dialog; addLicenseFolder keeps
// it free of duplicates.
QStringList& extraLicenseFolders() {
    static QStringList folders;
    return folders;
}
} // namespace

QStringList AboutDialog::licenseFolders() {
    // The executable's folder comes first, so its licence texts take precedence over those of
    // added folders.
    return QStringList(QCoreApplication::applicationDirPath() + QStringLiteral("/license")) + extraLicenseFolders();
}

void AboutDialog::addLicenseFolder(const QString& folder) {
    if (!extraLicenseFolders().contains(folder))
        extraLicenseFolders().append(folder);
}

QString AboutDialog::licensePath(const QString& name) {
    const QStringList folders = licenseFolders();
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(name);
        // Relative paths are skipped, so a relative added folder is never resolved against the
        // working directory.
        if (QDir::isAbsolutePath(path) && QFileInfo(path).isFile())
            return path;
    }
    // The list always holds the executable's folder, so first() exists; the returned path may not
    // exist, and openLicense checks that.
    return QDir(folders.first()).filePath(name);
}

QString AboutDialog::productName(const QSettings* product) {
    // Only a null settings object gives "<UNKNOWN-PRODUCT>"; a missing key gives an empty name.
    return product ? product->value(QStringLiteral("ProductFullName")).toString()
                   : QStringLiteral("<UNKNOWN-PRODUCT>");
}

QString AboutDialog::productVersion(const QSettings* product) {
    if (!product)
        return QStringLiteral("<UNKNOWN-VERSION>");
    // The suffix is appended without a separator: 2, 1, 0 and "-rc1" give "2.1.0-rc1".
    return QStringLiteral("%1.%2.%3%4")
        .arg(product->value(QStringLiteral("GuiVersionMajor")).toString(),
             product->value(QStringLiteral("GuiVersionMinor")).toString(),
             product->value(QStringLiteral("GuiVersionPatch")).toString(),
             product->value(QStringLiteral("GuiVersionSuffix")).toString());
}

AboutDialog::AboutDialog(ResourcePool* pool, QWidget* parent) : QDialog(parent), _ui(new Ui::AboutDialog) {
    _ui->setupUi(this);
    const QSettings* product = pool ? pool->productSettings() : nullptr;
    // Name and version are escaped because they are placed inside HTML markup.
    _ui->_ProductLabel->setText(
        QStringLiteral("MIREL %1 %2")
            .arg(QStringLiteral("<span style=\"font-size:14pt; font-weight:bold; font-style:italic\">%1</span>")
                     .arg(productName(product).toHtmlEscaped()),
                 QStringLiteral("<i>%1</i>").arg(productVersion(product).toHtmlEscaped())));
    QString version = QStringLiteral("Version %1").arg(productVersion(product));
    // The revision is added only when the product settings have a non-empty one.
    const QString revision = product ? product->value(QStringLiteral("GuiVersionScmRevision")).toString() : QString();
    if (!revision.isEmpty())
        version += QStringLiteral(" (revision %1)").arg(revision);
    _ui->_VersionLabel->setText(version);
    _ui->_MirelVersionValue->setText(MirelVersion);
    _ui->_VelicSdkVersionValue->setText(VelicController::instance()->version());

    // Checked once at construction; the button and the "no build information" label always show
    // exactly one of the two.
    const bool build_information = QFile::exists(dataFilePath(BuildInformationFile));
    _ui->_ShowBuildInformationButton->setVisible(build_information);
    _ui->_NoBuildInformationLabel->setVisible(!build_information);

    connect(_ui->_LibrariesLabel, &QLabel::linkActivated, this, &AboutDialog::_linkClicked);
    connect(_ui->_RightsLabel, &QLabel::linkActivated, this, &AboutDialog::_linkClicked);
    connect(_ui->_ShowBuildInformationButton, &QPushButton::clicked, this, &AboutDialog::_showBuildInformation);
    connect(_ui->_ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_ui->_ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

AboutDialog::~AboutDialog() = default;

bool AboutDialog::openThroughDesktop(const QUrl& url) {
    // A false return from openUrl is the only failure detected here.
    if (QDesktopServices::openUrl(url))
        return true;
    LogMessage(LogMessage::Warning)
        .setTitle(QStringLiteral("Cannot open '%1'").arg(url.toString()))
        .setMessage(QStringLiteral("No desktop application opened it"))
        .dispatch();
    return false;
}

void AboutDialog::_linkClicked(QString url) {
    // The fixed link names are matched first; any other href is treated as a URL.
    if (url == QLatin1String("about_qt")) {
        QMessageBox::aboutQt(this);
        return;
    }
    if (url == QLatin1String("about_gnu_lgpl")) {
        openLicense(LicenseFile);
        return;
    }
    if (url == QLatin1String("about_license")) {
        openLicense(ProgramLicenseFile);
        return;
    }
    openThroughDesktop(QUrl(url));
}

void AboutDialog::openLicense(const QString& name) {
    const QString path = licensePath(name);
    // Checked again because licensePath returns the executable-side path even when no folder has
    // the file.
    if (!QFileInfo(path).isFile()) {
        const QString text = QStringLiteral("Sorry, could not find the license file '%1'").arg(path);
        LogMessage(LogMessage::Warning).setTitle(QStringLiteral("License file not found")).setMessage(text).dispatch();
        QMessageBox::warning(this, QStringLiteral("License file not found"), text);
        return;
    }
    openThroughDesktop(QUrl::fromLocalFile(path));
}

void AboutDialog::_showBuildInformation() {
    QFile file(dataFilePath(BuildInformationFile));
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, QStringLiteral("Open error"),
                              QStringLiteral("Could not open the file 'build_information.html: ") + file.errorString());
        return;
    }
    // A window of its own, closed with the dialog at the latest.
    auto* view = new QTextBrowser(this);
    view->setWindowFlags(Qt::Window);
    // Deleted on close, so each press makes a fresh window and closed ones do not pile up until
    // the dialog goes.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(QStringLiteral("_BuildInformationView"));
    view->setWindowTitle(QStringLiteral("Build Information"));
    // Links inside the file are not followed within the view.
    view->setOpenLinks(false);
    // The file content is decoded as UTF-8.
    view->setHtml(QString::fromUtf8(file.readAll()));
    view->resize(600, 400);
    view->show();
}

} // namespace mirel
