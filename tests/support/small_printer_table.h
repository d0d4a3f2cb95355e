// A printers table of a few modes for tests of the table's reader, of the dialogue built from it
// and of the golden pages' list: a question without entries, a gap, messages on an entry and on a
// mode, a vector language and the PCX picture.
#pragma once

#include <string>

namespace rize_test {

inline const std::string kSmallPrinterTable =
    "# A small table\n"
    "message  cartridge  \"Put the cartridge in\"\n"
    "message  pens       \"Pens 1-3 will be used\"\n"
    "held     ONE\n"
    "menu     -   \"Pick a printer:\"  \"None\"\n"
    "entry    1   \"Dot matrix\"\n"
    "question 1   \"2 or 8? >> \"\n"
    "entry    12\n"
    "menu     12  \"Pick a mode:\"  \"Exit\"\n"
    "ONE      16  epson9  -         10.5     8.0     72    60    2  continuous  121  \"Low\" gap\n"
    "ONE      17  epson9  -         10.5     8.0     144   120   2  continuous  122  \"High\"\n"
    "entry    18\n"
    "menu     18  \"Pick a mode:\"  \"Exit\"\n"
    "EIGHT    16  epson9  -         10.5     8.0     72    60    8  continuous  181  \"Low colour\"\n"
    "entry    2   \"Laser\" then cartridge\n"
    "menu     2   \"Pick a sheet:\"  \"Back\"\n"
    "LASER    16  pcl     laserjet  10.60    8.1667  75    75    2  letter      21   \"Letter\"\n"
    "LASER    17  pcl     laserjet  11.2967  7.9334  75    75    2  a4          22   \"A4\"\n"
    "PLOT     16  hpgl    7475a     10.2018  7.8367  1016  1016  4  letter      3    \"Plotter\" then pens\n"
    "PICTURE  0   pcx     -         0        0       96    96    0  none        4    \"Picture\"\n";

}  // namespace rize_test
