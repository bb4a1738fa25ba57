#pragma once

#include "platform/core/BackgroundCalls.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace Ui {
class FomVindle;
}

// Vindle's one window: the software information, two picture previews and
// their pickers.
class TFomVindle : public QWidget
{
    Q_OBJECT

public:
    explicit TFomVindle(QWidget *parent = nullptr);
    ~TFomVindle() override;

    // Loads the settings into the window before it becomes visible; the
    // previews follow once their pictures are read.
    void FormShow();
    // True while a picture is converted or read.
    bool busy() const { return m_calls.busy(); }

    void LbButton1Click(); // "保存"
    void LbButton2Click(); // "选择图片": background picture
    void LbButton3Click(); // "选择图片": startup picture
    void LbButton4Click(); // "退出"

protected:
    void showEvent(QShowEvent *event) override;

private:
    void LoadSoftInfoIntoWindow();
    void pickPicture(QLineEdit *edit, QLabel *preview);
    void pictureChosen(QLineEdit *edit, QLabel *preview, const QString &chosen);
    enum class Failures { Quiet, Shown };
    // `prepare` runs first, off the window's thread as well.
    void showPicture(QLabel *preview, const QString &path, Failures failures, std::function<void()> prepare = {});
    void showCallControls();

    std::unique_ptr<Ui::FomVindle> ui;
    // The open dialog's file name, carried from one pick to the next.
    QString m_openDialogFile;
    // A picture conversion runs off the window's thread; the window paints.
    platform::BackgroundCalls m_calls;
};
