/*
 * Provides a checkable button for following the voice and a small panel that shows the state of
 * recognition. Both widgets are made without a parent, to be placed in a bar that then owns them.
 * A click only reports the wanted state through onToggle; the owner answers with setOn, which
 * shows or hides the panel and recolours the button. The colours depend on the stored tint and
 * on/off state, so applyTint is run again whenever one of them changes.
 */
#include "prompter/ui/PrompterFollowControls.h"

#include "prompter/ui/PrompterPanelWidgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace vantory {

namespace {

constexpr int fontPointSize = 11;

// Writes a colour for a style sheet with alpha from 0 to 1 in three decimals: white at 0.55 is
// "rgba(255,255,255,0.550)".
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// Replaces the alpha instead of scaling it, so a tint that is already translucent ends up at
// exactly the given value.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QString languageName(ScriptLanguage language) { return language == ScriptLanguage::english ? "English" : "Chinese"; }

}  // namespace

// The label takes `panel` as its parent, so `panel` has to be declared before `statusLabel` in the
// class: members are initialised in the order of declaration.
PrompterFollowControls::PrompterFollowControls(QObject* parent)
    : QObject(parent), toggle(new QPushButton), panel(new QWidget), statusLabel(new QLabel(panel)) {
    toggle->setCheckable(true);
    toggle->setFlat(true);
    toggle->setToolTip("Follow voice · the script scrolls as you read it aloud. Recognition runs on this computer only.");
    toggle->setIconSize(QSize(14, 14));
    // Uses clicked and not toggled, because setChecked emits toggled as well and setOn would then
    // call back into onToggle.
    connect(toggle, &QPushButton::clicked, this, [this] { toggleClicked(); });

    QFont labelFont = statusLabel->font();
    labelFont.setPointSize(fontPointSize);
    statusLabel->setFont(labelFont);
    statusLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    statusLabel->setMaximumWidth(statusMaximumWidth);
    // Low compression resistance: the label gives way first when the bar is narrow.
    statusLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(6);
    panelLayout->addWidget(statusLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    panelLayout->addStretch(1);

    // Has to run before the measuring below, since it sets the text, font, icon and padding that
    // sizeHint counts. Later calls change only colours, so the fixed width still fits.
    applyTint(tint_);
    // Symbol, title and the 12 of padding each side, as the style measures them with its own
    // icon spacing and border: a sum of our own came out short and cut the last letter.
    toggle->ensurePolished();
    toggle->setFixedSize(toggle->sizeHint().width(), 20);
    panel->setHidden(true);
    toggleGuard_ = toggle;
    panelGuard_ = panel;
}

PrompterFollowControls::~PrompterFollowControls() {
    // Widgets placed in a bar belong to it; the others are ours.
    if (toggleGuard_ && !toggleGuard_->parent()) delete toggleGuard_.data();
    // Deleting the panel deletes the status label too, as its child.
    if (panelGuard_ && !panelGuard_->parent()) delete panelGuard_.data();
}

PrompterFollowControls::Title PrompterFollowControls::title(const QColor& color) {
    QFont font = QApplication::font();
    font.setPointSize(fontPointSize);
    font.setWeight(QFont::Medium);
    return {" Follow voice", font, color};
}

void PrompterFollowControls::applyTint(const QColor& color) {
    tint_ = color;
    const QColor accent = toggle->palette().color(QPalette::Highlight);
    // Reads isOn_, so the state must be set before the call: white on the highlight colour when
    // on, the tint on a transparent ground when off.
    const QColor titleColor = isOn_ ? QColor(Qt::white) : tint_;
    const Title t = title(titleColor);
    toggle->setText(t.text);
    toggle->setFont(t.font);
    toggle->setIcon(prompterSymbol("waveform", titleColor, toggle->iconSize().height()));
    const QColor background = isOn_ ? accent : QColor(Qt::transparent);
    const QColor border = isOn_ ? accent : withAlpha(tint_, 0.55);
    // The radius of 10 is half the fixed height of 20, which makes the ends fully round.
    toggle->setStyleSheet(QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; "
                                         "border-radius: 10px; padding: 0px 12px; text-align: center; }")
                              .arg(rgba(titleColor), rgba(background), rgba(border)));
    statusLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(rgba(withAlpha(tint_, 0.7))));
}

void PrompterFollowControls::update(const PrompterVoiceFollow::Status& status, ScriptLanguage language) {
    using Kind = PrompterVoiceFollow::Status::Kind;
    QString label;
    switch (status.kind) {
        case Kind::idle: label = "Ready"; break;
        case Kind::starting: label = "Starting…"; break;
        case Kind::listening: label = "Listening"; break;
        case Kind::offScript: label = "Off script"; break;
        case Kind::noAudio: label = "No mic audio"; break;
        case Kind::unavailable: label = "Unavailable"; break;
    }
    // Keeps the whole text, as the label may show a shortened one with an ellipsis.
    statusText_ = label;
    statusLabel->setText(statusLabel->fontMetrics().elidedText(label, Qt::ElideRight, statusMaximumWidth));
    // When recognition is unavailable the tooltip gives the message from the status; otherwise it
    // names the script's language.
    statusLabel->setToolTip(status.kind == Kind::unavailable
                                ? QString::fromStdString(status.message)
                                : "Listening for " + languageName(language) + ", the language of the script.");
}

void PrompterFollowControls::setOn(bool on) {
    isOn_ = on;
    toggle->setChecked(on);
    panel->setHidden(!on);
    // Comes after isOn_ is set, because the colours are chosen from it.
    applyTint(tint_);
}

void PrompterFollowControls::toggleClicked() {
    // Qt has already flipped the button when clicked arrives, so isChecked is the state the user
    // asks for. With no handler set, the click changes nothing else.
    if (onToggle) onToggle(toggle->isChecked());
}

}  // namespace vantory
