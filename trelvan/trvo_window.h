#pragma once
// TTrvO, the secondary window: created at start and never shown.

#include <QWidget>

class QLabel;
class Tvl_pan;

class TTrvO : public QWidget {
    Q_OBJECT
public:
    explicit TTrvO(QWidget* parent = nullptr);
    Tvl_pan* bgMain = nullptr;
    QLabel* Label1 = nullptr;
};
