#include "trelvan/controls/picture_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRegularExpression>

#include "trelvan/controls/trv_progress.h"

namespace controls {

QString oneLine(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n\\x{2028}\\x{2029}]+\\s*"));
    return QString(text).replace(breaks, QStringLiteral(" ")).trimmed();
}

namespace {

class PictureControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PictureControlAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    // The drop target tells the upload's progress as a value: percent, 0 while idle.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface && progress())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override {
        return progress() && !progress()->isIdle() ? progress()->percent() : 0;
    }
    void setCurrentValue(const QVariant&) override {}  // shown, not set by the user
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    // Decided when asked: a control may become pressable after its interface was made.
    QAccessible::Role role() const override {
        return pressable() ? QAccessible::Button : QAccessible::Pane;
    }

    QString text(QAccessible::Text t) const override {
        QWidget* w = widget();
        switch (t) {
            case QAccessible::Name: {
                if (!w->accessibleName().isEmpty()) return oneLine(w->accessibleName());
                if (progress()) return oneLine(progress()->accessibleText());
                return oneLine(w->toolTip());
            }
            case QAccessible::Description:
                return oneLine(w->accessibleDescription().isEmpty() ? w->toolTip()
                                                                    : w->accessibleDescription());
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
    TTrvProgress* progress() const { return qobject_cast<TTrvProgress*>(widget()); }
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
