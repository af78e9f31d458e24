#pragma once
#include <QProxyStyle>

// The application's style: the desktop's or Fusion, as chosen, wrapped so that the menu bar's
// overflow button takes one of our own drawings. The style's own icon is read through Qt's
// image reader, which loads every image-format plugin first: a cost paid before the first
// paint for a button that is hardly ever seen.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Makes the style QStyleFactory knows by this name the application's, wrapped.
    // False when there is no such style.
    static bool use(const QString& name);
    // The name of the style under the wrapping, as QStyleFactory knows it.
    static QString baseName();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    AppStyle(QStyle* base, const QString& name);
    QString m_name;
};
