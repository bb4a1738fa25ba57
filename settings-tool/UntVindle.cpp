/*
 * Shows the software information of the INI file in a fixed-size window, lets the user edit it and
 * pick two pictures, and writes it back on request. Showing the window fills the edits from
 * SoftInfoSettings and starts both previews. A pick goes from pickPicture through pictureChosen to
 * showPicture, which leaves the slow work to m_calls. After loading, the edits and not
 * SoftInfoSettings hold the current values, so a picked path reaches the file only through
 * LbButton1Click.
 */
#include "settings-tool/UntVindle.h"

#include "platform/core/AnsiText.h"
#include "platform/core/ProgramFolder.h"
#include "platform/pictures/PictureFiles.h"
#include "platform/pictures/PictureLoader.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/EditStart.h"
#include "platform/ui/HandlerBinding.h"
#include "settings-tool/UntVindleControl.h"

#include "ui_UntVindle.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>

namespace {

const QString kPictureFilter = QStringLiteral("jpg类型 (*.jpg)");

QString trimmedText(const QLineEdit *edit)
{
    return platform::ansi::trimmed(edit->text());
}

} // namespace

TFomVindle::TFomVindle(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::FomVindle>())
{
    // Must come first: the widget pointers in ui are not set before it.
    ui->setupUi(this);
    setFixedSize(401, 519);
    platform::bindClick(ui->LbButton1, this, &TFomVindle::LbButton1Click);
    platform::bindClick(ui->LbButton2, this, &TFomVindle::LbButton2Click);
    platform::bindClick(ui->LbButton3, this, &TFomVindle::LbButton3Click);
    platform::bindClick(ui->LbButton4, this, &TFomVindle::LbButton4Click);
    platform::showEditsFromTheirStartWhenLeft(this);
}

// Defined here, where Ui::FomVindle is a complete type; the header only declares it, and
// unique_ptr needs the whole type to delete it.
TFomVindle::~TFomVindle() = default;

void TFomVindle::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Loading then would replace unsaved edits with the file's values.
    if (!event->spontaneous()) {
        // Centred on the screen.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        platform::runGuarded(this, [this] { FormShow(); });
    }
    QWidget::showEvent(event);
}

void TFomVindle::FormShow()
{
    LoadSoftInfoIntoWindow();
}

void TFomVindle::LoadSoftInfoIntoWindow()
{
    // The file's values come first, then the defaults for empty picture paths, so that the edits
    // and previews below get the completed paths. A later save therefore writes the default paths
    // into the file as well.
    ReadSoftInfoSettings(platform::dataFile(kInfoFileName), 1);
    ApplyPictureDefaults();
    ui->SoftName->setText(SoftInfoSettings.SoftName);
    ui->CompanyName->setText(SoftInfoSettings.CompanyName);
    ui->Tel->setText(SoftInfoSettings.Tel);
    ui->QQ->setText(SoftInfoSettings.QQ);
    ui->Addr->setText(SoftInfoSettings.Addr);
    ui->Web->setText(SoftInfoSettings.Web);
    ui->bjtp->setText(SoftInfoSettings.bjtp);
    ui->qdtp->setText(SoftInfoSettings.qdtp);
    platform::showEditsFromTheirStart(this);
    // Each preview on its own: a picture that cannot be shown leaves its
    // preview empty, without a message.
    showPicture(ui->Image1, SoftInfoSettings.bjtp, Failures::Quiet);
    showPicture(ui->Image2, SoftInfoSettings.qdtp, Failures::Quiet);
}

void TFomVindle::showPicture(QLabel *preview, const QString &path, Failures failures, std::function<void()> prepare)
{
    // Decoded whole off the window's thread (a failure keeps the old
    // picture), then stretched over the preview's rectangle.
    m_calls.run(
        this,
        [path, prepare = std::move(prepare)] {
            // An exception here skips the load below. Both captures are copies, because the
            // caller's variables may be gone when this runs.
            if (prepare)
                prepare();
            return platform::pictures::loadPicture(path);
        },
        [this, preview, failures](const platform::CallOutcome<QImage> &outcome) {
            // Refreshed before the picture is shown, so that the pickers' state does not depend on
            // whether showing it succeeds.
            showCallControls();
            auto show = [preview, &outcome] {
                preview->setPixmap(
                    QPixmap::fromImage(outcome.get().scaled(preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            };
            if (failures == Failures::Shown) {
                platform::runGuarded(this, show);
                return;
            }
            try {
                show();
            } catch (...) {
                // At start a picture that cannot be shown is no one's concern.
            }
        });
    // Only after run(), so that busy() can already count this call.
    showCallControls();
}

void TFomVindle::showCallControls()
{
    // No second pick while a picture is converted or read.
    ui->LbButton2->setEnabled(!busy());
    // LbButton1 stays enabled: a save needs only the text of the edits, not the pictures.
    ui->LbButton3->setEnabled(!busy());
}

void TFomVindle::LbButton1Click()
{
    // The values are trimmed on their way to the file, while the edits keep their text.
    // SoftInfoSettings is not updated here; the next FormShow refills it from the file.
    WriteIniValue(kInfoFileName, kInfoSection, SoftInfoKey::SoftName, trimmedText(ui->SoftName));
    WriteIniValue(kInfoFileName, kInfoSection, SoftInfoKey::CompanyName, trimmedText(ui->CompanyName));
    WriteIniValue(kInfoFileName, kInfoSection, SoftInfoKey::Tel, trimmedText(ui->Tel));
    WriteIniValue(kInfoFileName, kInfoSection, SoftInfoKey::QQ, trimmedText(ui->QQ));
    WriteIniValue(kInfoFileName, kInfoSection, SoftInfoKey::Addr, trimmedText(ui->Addr));
    WriteIniValue(kInfoFileName, kInfoSection, SoftInfoKey::Web, trimmedText(ui->Web));
    WriteIniValue(kInfoFileName, kInfoSection, SoftInfoKey::bjtp, trimmedText(ui->bjtp));
    WriteIniValue(kInfoFileName, kInfoSection, SoftInfoKey::qdtp, trimmedText(ui->qdtp));
    platform::showInformationBox(this, QStringLiteral("设置成功!如果软件正在打开状态，请退出软件重新进入！"));
}

void TFomVindle::pickPicture(QLineEdit *edit, QLabel *preview)
{
    // At the file picked last; before the first pick, in the folder of the
    // picture the edit names.
    const QFileInfo current(platform::ansi::trimmed(edit->text()));
    // absolutePath() needs a non-empty file path, so an empty edit passes no folder. An edit with
    // "/pics/a.jpg" gives "/pics".
    const QString folder = current.filePath().isEmpty() ? QString() : current.absolutePath();
    // Both pickers share m_openDialogFile, so a pick for one picture also decides where the dialog
    // for the other opens.
    platform::chooseFile(this, kPictureFilter, m_openDialogFile, folder, [this, edit, preview](std::optional<QString> chosen) {
        // Without a choice the edit, the preview and m_openDialogFile stay as they were.
        if (chosen)
            platform::runGuarded(this, [&] { pictureChosen(edit, preview, *chosen); });
    });
}

void TFomVindle::pictureChosen(QLineEdit *edit, QLabel *preview, const QString &chosen)
{
    m_openDialogFile = chosen;
    // From here on the edit holds the new path, whatever happens next.
    edit->setText(chosen);
    // Read back so that the conversion and the preview use what the edit really holds; a maximum
    // length set on it could have shortened the path.
    const QString path = edit->text();
    std::function<void()> prepare;
    if (platform::pictures::endsWithSuffix(path, ".jpg")) {
        // Into the chosen file's own folder, never through the current one.
        prepare = [path] { platform::pictures::convertJpegToBmp(path, platform::pictures::bmpPathFor(path)); };
    } else if (platform::pictures::endsWithSuffix(path, ".bmp")) {
        // The loaded bitmap is dropped; showPicture reads the file again for the preview. With any
        // other suffix prepare stays empty and only that read takes place.
        prepare = [path] { platform::pictures::loadBitmap(path); };
    }
    showPicture(preview, path, Failures::Shown, std::move(prepare));
}

void TFomVindle::LbButton2Click()
{
    // The same pairing of edit and preview as in LoadSoftInfoIntoWindow; the two places must
    // agree.
    pickPicture(ui->bjtp, ui->Image1);
}

void TFomVindle::LbButton3Click()
{
    pickPicture(ui->qdtp, ui->Image2);
}

void TFomVindle::LbButton4Click()
{
    // Closes without saving or asking, so edits not yet saved are lost.
    close();
}
