// SPDX-License-Identifier: MIT
#include "console/about_texts.h"

namespace console {

namespace {

// The agreement restates the MIT licence the sources are released under and
// adds nothing that would narrow it: it only says what the program is, what
// it keeps, and what the operator answers for.
const char kAgreement[] = R"(VornelSubServer End User License Agreement

Please read this agreement before you use VornelSubServer ("the Software"). By installing, copying or using the Software you accept it. If you do not accept it, do not use the Software.

1. Licence
The Software is free software, released under the MIT License, which is reproduced in full in section 9.
You may use, copy, modify, merge, publish, distribute, sublicense and sell copies of the Software, provided that the copyright notice and the permission notice of section 9 are included in all copies or substantial portions of the Software.
Nothing in this agreement narrows the rights that the MIT License grants. Where this agreement and the MIT License appear to differ, the MIT License prevails.

2. What the Software does
The Software is a server for the Vornel sticky-note clients of a local network. It keeps user accounts and notes in a database file on the computer it runs on, advertises itself on the local network through DNS Service Discovery, answers the clients that connect to it and hands out the list of its accounts.

3. Client software
The Vornel client applications are not part of the Software. They are made and licensed separately, under agreements of their own. This agreement grants no rights in any client application, and running the Software needs no client licence.

4. Your data and your users
You, the operator, decide who may connect to the Software and which accounts it holds. Its database holds user names, passwords in a reversibly enciphered form, contact details and the text of notes.
You are responsible for protecting the computer and the database file, for keeping the backups you need, and for observing the data-protection laws that apply to what your users store.
The Software sends nothing to its authors or to anyone else: it talks only with the clients and peers of your local network.

5. The network
The Software is meant for a trusted local network. Its note protocol is not encrypted. Do not open its ports to the Internet unless you protect them by other means.

6. Third-party components
The Software is built on libraries of other authors, among them Qt, SQLite, Avahi, OpenSSL and zlib. Each of them is distributed under its own licence, which governs that component wherever the Software goes; the About box names them.

7. No warranty
The Software is provided "as is", without warranty of any kind, as the MIT License states in section 9. The whole risk as to its quality and performance, including the loss of notes or accounts, is with you.

8. Limitation of liability
In no event shall the authors or copyright holders be liable for any claim, damages or other liability arising from the Software or from its use, as section 9 states in full. Where the law that applies to you does not allow this limitation, liability is limited to the least extent that law permits.

9. The MIT License
Copyright (c) 2026 The VornelSubServer developers
Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions:
The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.
THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

10. General
This agreement and the MIT License are the whole agreement about the Software. If a provision of this agreement is held unenforceable, the others remain in force. The name Vornel and its logo identify the product family; the licence does not extend to them as marks.)";

} // namespace

QString aboutCopyrightLine()
{
    // The escape keeps the source line plain ASCII, so the sign does not depend on the encoding
    // the file is saved in. QStringLiteral turns it into a single UTF-16 unit.
    return QStringLiteral("Copyright \u00A9 2026 The VornelSubServer developers");
}

QString aboutCredits()
{
    return aboutCopyrightLine() + QStringLiteral("\n"
                                                 "Free software under the MIT License.\n"
                                                 "\n"
                                                 "Built with\n"
                                                 "Qt 6, The Qt Company (LGPL 3)\n"
                                                 "SQLite (public domain)\n"
                                                 "Avahi (LGPL 2.1)\n"
                                                 "OpenSSL (Apache License 2.0)\n"
                                                 "zlib (zlib License)");
}

QString aboutClientLicenceNote()
{
    // Says in short what section 3 of the agreement says at length, so the two must stay in
    // agreement. The break is a fixed one and splits the note into two lines at any width.
    return QStringLiteral("Vornel clients are licensed separately;\n"
                          "this server needs no client licence.");
}

QString licenceAgreementText()
{
    // The length is found from the terminating null, and each call decodes the text into a new
    // QString. Line breaks in the raw string are kept as they stand: every paragraph is one long
    // line, so whatever shows the text has to wrap it. When editing the agreement, never let a
    // closing parenthesis be followed directly by a double quote, because that pair ends the raw
    // string.
    return QString::fromUtf8(kAgreement);
}

} // namespace console
