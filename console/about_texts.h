// SPDX-License-Identifier: MIT
// The fixed texts of the About box and the agreement viewer.
#pragma once

#include <QString>

namespace console {

// The program's copyright line, as the agreement viewer shows it at its foot.
QString aboutCopyrightLine();

// The About box's copyright text: the copyright line, the licence and the
// credits of the libraries the program is built on, one item a line.
QString aboutCredits();

// The About box's statement on client licences, two lines.
QString aboutClientLicenceNote();

// The end-user licence agreement: paragraphs end with a line feed, sections
// are parted by an empty line.
QString licenceAgreementText();

} // namespace console
