#include "platform/ui/LiveLabels.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace platform {
namespace {

class LiveLabelAccessible : public QAccessibleWidget
{
public:
    explicit LiveLabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const QLabel *>(widget())->text();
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

} // namespace platform
