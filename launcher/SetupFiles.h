// The set-up files that a first installation puts into the system folder,
// made by the suite itself:
//   DATA/S1PASID.DAT   the user file, empty (users are added in the user
//                      maintenance; until then only the maintenance master
//                      word logs in)
//   DATA/S2TACKS.DAT   one label sheet: A4 with 2 x 6 labels
//   DATA/S3BUNRU.DAT   eight classification groups without names
//   DATA/TMV_HAGAKI.GIF  the postcard picture shown behind the preview
//   INI/FPRINTSYO.SYS  print formats 1 (A4 portrait) and 2 (A4 landscape)
// All texts are CP932 with CR LF line ends.
#pragma once

#include <string>

namespace tmv::launcher {

std::string userFileContent();
std::string tackSheetsContent();
std::string classGroupsContent();
std::string printFormatsContent();
// A GIF picture of a postcard (100 x 148 mm at 2 pixels per mm) with the
// stamp field and the seven postal-code boxes.
std::string postcardGif();

} // namespace tmv::launcher
