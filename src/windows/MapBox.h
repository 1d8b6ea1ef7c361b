#pragma once
// The map window: the picture of a site plan with a flashing cross at an
// alarm's or object's location. "+" and "-" (and the status-bar panels) zoom
// in steps of 20 per cent within 10 to 1000, the find panel centres the view
// on the location, the status bar shows the map coordinates under the
// pointer, and a double click copies "/X/Y" to the clipboard.
//
// Opened through OpenMapBox (windows/DetailWindows.h); one window per
// translation and map name (file and location).
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <string>

class QScrollBar;
class QTimer;

namespace orvane {

// Location part of a map name "file/X/Y".
struct MapLocation {
    std::string File;
    int32_t X = 0;
    int32_t Y = 0;
    bool Shown = false;  // false when X and Y are both empty
};
MapLocation ParseMapName(std::string_view MapName);

// A status-bar panel that reports clicks and double clicks.
class MapStatusPanel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class MapPicture;

class MapBox : public QWidget {
    Q_OBJECT
public:
    MapBox();
    ~MapBox() override;

    // Reads CurrentMapName, CurrentTranslationName and CurrentCommentTitle
    // and loads the picture (the window's load).
    void Load();

    std::string m_MapName;
    int32_t m_AlarmLocationX = 0;
    int32_t m_AlarmLocationY = 0;
    bool m_LoadedLocationFromRegistry = false;
    int32_t m_Index = -1;
    std::string m_CompleteMapName;
    double m_PictureWidth = 0;
    double m_PictureHeight = 0;
    int32_t m_Zoom = 100;
    int32_t m_ViewWidth = 0;
    int32_t m_ViewHeight = 0;

    void AdjustZoom(int KeyAscii);
    void CalcCross();
    void FindAlarmCenter();
    void SetZoom(int32_t Zoom);

    // What the window shows, for its users and tests.
    QPoint PicturePosition() const;      // the picture's top-left (0 or negative)
    QSize PictureSize() const;           // the picture's zoomed size
    bool CrossVisible() const { return m_crossShown; }
    QPoint CrossCenter() const { return {m_crossX, m_crossY}; }
    // Red in the flash's True phase and before its first tick, else white.
    bool CrossRed() const { return m_flashPhase || !m_flashTicked; }
    QScrollBar* HScroll() const { return m_hscroll; }
    QScrollBar* VScroll() const { return m_vscroll; }
    MapStatusPanel* Panel(int number) const;  // 1..6
    QWidget* Picture() const;
    bool HasPicture() const { return !m_pixmap.isNull(); }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class MapPicture;
    void layOut();
    void onHScroll(int value);
    void onVScroll(int value);
    void onFlash();
    void onPointerMoved(QPoint at);
    void onPictureDoubleClick();
    int statusBarHeight() const;
    int innerHeightForPicture() const;

    QPixmap m_pixmap;
    MapPicture* m_picture = nullptr;
    QScrollBar* m_hscroll = nullptr;
    QScrollBar* m_vscroll = nullptr;
    QWidget* m_statusBar = nullptr;
    MapStatusPanel* m_panels[6] = {};
    QTimer* m_flash = nullptr;
    int32_t m_lastZoom = 0;
    bool m_activated = false;
    bool m_flashPhase = false;
    bool m_flashTicked = false;
    bool m_crossShown = true;
    int m_crossX = 0;
    int m_crossY = 0;
};

} // namespace orvane
