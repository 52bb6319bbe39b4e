/*
 * Builds by hand a dialog with a bold, centred message and up to four buttons. Only buttons given
 * non-empty text are shown, pb_2 and pb_3 in the upper row and pb_0 and pb_1 below. Each button
 * sets its own index as the result and closes the dialog. quest builds the dialog on the stack and
 * returns what exec returns.
 */
#include "qmessdlg.h"

void Ui_QMessDlg::setupUi(QDialog *dlg)
{
    dlg->resize(271, 148);
    dlg->setWindowTitle("Dialog");
    gridLayout = new QGridLayout(dlg);
    gridLayout->setObjectName("gridLayout");
    // Expanding spacers above and below keep the label centred vertically.
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout->addItem(verticalSpacer, 0, 0);
    label = new QLabel(dlg);
    label->setObjectName("label");
    QFont font = label->font();
    font.setPointSize(14);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(label, 1, 0);
    verticalSpacer_2 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout->addItem(verticalSpacer_2, 2, 0);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    // created in this order, which is also the focus order
    auto button = [dlg](const char *name) {
        auto *b = new QPushButton(dlg);
        b->setObjectName(name);
        b->setText("PushButton");
        return b;
    };
    pb_2 = button("pb_2");
    pb_3 = button("pb_3");
    pb_0 = button("pb_0");
    pb_1 = button("pb_1");
    horizontalLayout->addWidget(pb_2);
    horizontalLayout->addWidget(pb_3);
    horizontalLayout_2->addWidget(pb_0);
    horizontalLayout_2->addWidget(pb_1);
    gridLayout->addLayout(horizontalLayout, 3, 0);
    gridLayout->addLayout(horizontalLayout_2, 4, 0);
}

// CustomizeWindowHint limits the frame to the hints listed here.
QMessDlg::QMessDlg(QString title, QString text, QString b0, QString b1, QString b2, QString b3, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint),
      ui(new Ui_QMessDlg)
{
    ui->setupUi(this);
    setWindowTitle(title);
    ui->label->setText(text);
    const QList<QPair<QPushButton *, QString>> buttons{{ui->pb_0, b0}, {ui->pb_1, b1}, {ui->pb_2, b2}, {ui->pb_3, b3}};
    for (const auto &b : buttons) {
        // Every button is hidden first and shown again only when its text is non-empty, so an
        // empty string leaves that button out.
        b.first->hide();
        if (!b.second.isEmpty()) {
            b.first->setText(b.second);
            b.first->show();
        }
    }
    connect(ui->pb_0, &QPushButton::clicked, this, &QMessDlg::pb0);
    connect(ui->pb_1, &QPushButton::clicked, this, &QMessDlg::pb1);
    connect(ui->pb_2, &QPushButton::clicked, this, &QMessDlg::pb2);
    connect(ui->pb_3, &QPushButton::clicked, this, &QMessDlg::pb3);
}

QMessDlg::~QMessDlg()
{
    delete ui;
}

int QMessDlg::quest(QWidget *parent, QString title, QString text, QString b0, QString b1, QString b2, QString b3)
{
    // The dialog lives on the stack and is destroyed when quest returns.
    QMessDlg dlg(title, text, b0, b1, b2, b3, parent);
    return dlg.exec();
}

void QMessDlg::answer(int n)
{
    // The result is set before close(), so the chosen index is stored first.
    setResult(n);
    close();
}

void QMessDlg::pb0()
{
    answer(0);
}

void QMessDlg::pb1()
{
    answer(1);
}

void QMessDlg::pb2()
{
    answer(2);
}

void QMessDlg::pb3()
{
    answer(3);
}
