#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The 8-bit text of the files the program writes line by line, and of the INI files the planner reads:
// Windows-1252 without byte-order mark, lines ending in CR LF. The five bytes that Windows-1252 leaves
// undefined map to the control characters of the same value, so every byte survives a round trip.
namespace AnsiText {

QString decode(const QByteArray& bytes);
// Characters without a Windows-1252 byte become '?', as the Windows conversion does.
QByteArray encode(const QString& text);

// Splits at CR LF, LF or CR; a line end at the very end does not start another line.
QStringList splitLines(const QString& text);
// Every line followed by CR LF.
QByteArray joinLines(const QStringList& lines);

// Whole-file helpers; both throw Exception with the file name when the file cannot be read or written.
QStringList readLines(const QString& path);
void writeLines(const QString& path, const QStringList& lines);

} // namespace AnsiText
