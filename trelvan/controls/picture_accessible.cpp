#include "trelvan/controls/picture_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "trelvan/controls/trv_progress.h"

namespace controls {
namespace {

class PictureControlAccessible : public QAccessibleWidget {
public:
    explicit PictureControlAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    // Decided when asked: a control may become pressable after its interface was made.
    QAccessible::Role role() const override {
        return pressable() ? QAccessible::Button : QAccessible::Pane;
    }

    QString text(QAccessible::Text t) const override {
        QWidget* w = widget();
        switch (t) {
            case QAccessible::Name: {
                if (!w->accessibleName().isEmpty()) return w->accessibleName();
                if (auto* progress = qobject_cast<TTrvProgress*>(w))
                    return progress->accessibleText();
                return w->toolTip();
            }
            case QAccessible::Description:
                return w->accessibleDescription().isEmpty() ? w->toolTip()
                                                            : w->accessibleDescription();
            default:
                return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction() && pressable()) {
            QMetaObject::invokeMethod(object(), "press");
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() && pressable())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    bool pressable() const { return widget()->focusPolicy() != Qt::NoFocus; }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    if (className == u"TTrvProgress" || className == u"Tvl_btn" || className == u"Tvl_pan")
        return new PictureControlAccessible(w);
    return nullptr;
}

}  // namespace

void installPictureAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace controls
