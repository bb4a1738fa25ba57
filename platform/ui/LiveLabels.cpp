#include "platform/ui/LiveLabels.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace platform {
namespace {

const char *const kSpokenText = "spokenText";

class LiveLabelAccessible : public QAccessibleWidget
{
public:
    explicit LiveLabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            const auto *label = static_cast<const QLabel *>(widget());
            const QString spoken = label->property(kSpokenText).toString();
            return spoken.isEmpty() ? label->text() : spoken;
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *liveLabelFactory(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (label && label->property("liveText").toBool())
        return new LiveLabelAccessible(label);
    return nullptr;
}

} // namespace

void hearLiveLabelsByTheirText()
{
    static const bool installed = [] {
        QAccessible::installFactory(liveLabelFactory);
        return true;
    }();
    (void)installed;
}

void setLiveText(QLabel *label, const QString &text, const QString &spoken)
{
    const bool spokenChanged = label->property(kSpokenText).toString() != spoken;
    // Before the text: a screen reader asks for the name once told it
    // changed.
    label->setProperty(kSpokenText, spoken);
    if (label->text() != text) {
        label->setText(text); // which Qt announces as a change of its name
        return;
    }
    if (spokenChanged) {
        QAccessibleEvent nameChange(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChange);
    }
}

} // namespace platform
