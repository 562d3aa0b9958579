/*
 * Holds the function tables that turn a number from the protocol into the code that serves it: a
 * request's opcode selects its handler, with a second table for clients of the other byte order,
 * and further tables select what swaps a reply or an event on its way out. A slot's position is
 * its opcode or event number, so inserting or dropping a line shifts all the slots behind it; the
 * number comments are there to check against. Too few entries would still compile and leave null
 * pointers at the end. The large tables are writable, because extensions put their own functions
 * into them at run time, while the small connection setup table is constant. A new request needs
 * its slot filled in ProcVector and SwappedProcVector, and in ReplySwapVector if it has a reply.
 */
#include "dix/request_tables.h"

#include <X11/Xproto.h>

#include "dix/atoms.h"
#include "dix/clients.h"
#include "dix/drawing.h"
#include "dix/extensions.h"
#include "dix/fonts.h"
#include "dix/graphics_contexts.h"
#include "os/access_control.h"
#include "dix/events.h"
#include "dix/swap_replies.h"
#include "dix/swap_requests.h"
#include "dix/pixmaps.h"
#include "dix/devices.h"
#include "dix/properties.h"
#include "dix/screen_saver.h"
#include "dix/selections.h"
#include "dix/cursors.h"
#include "dix/windows.h"
#include "dix/colormaps.h"

// Requests whose handlers are not part of the server yet answer BadRequest,
// as every unused opcode does; replies and events without a swapper stop the
// server if they ever reach a byte-swapped client. The swapped slots of the
// requests served so far swap their own fields and call the handler.

ProcFunc ProcVector[256] = {
    ProcBadRequest,               //   0 (no request)
    ProcCreateWindow,             //   1 CreateWindow
    ProcChangeWindowAttributes,   //   2 ChangeWindowAttributes
    ProcGetWindowAttributes,      //   3 GetWindowAttributes
    ProcDestroyWindow,            //   4 DestroyWindow
    ProcDestroySubwindows,        //   5 DestroySubwindows
    ProcChangeSaveSet,            //   6 ChangeSaveSet
    ProcReparentWindow,           //   7 ReparentWindow
    ProcMapWindow,                //   8 MapWindow
    ProcMapSubwindows,            //   9 MapSubwindows
    ProcUnmapWindow,              //  10 UnmapWindow
    ProcUnmapSubwindows,          //  11 UnmapSubwindows
    ProcConfigureWindow,          //  12 ConfigureWindow
    ProcCirculateWindow,          //  13 CirculateWindow
    ProcGetGeometry,              //  14 GetGeometry
    ProcQueryTree,                //  15 QueryTree
    ProcInternAtom,               //  16 InternAtom
    ProcGetAtomName,              //  17 GetAtomName
    ProcChangeProperty,           //  18 ChangeProperty
    ProcDeleteProperty,           //  19 DeleteProperty
    ProcGetProperty,              //  20 GetProperty
    ProcListProperties,           //  21 ListProperties
    ProcSetSelectionOwner,        //  22 SetSelectionOwner
    ProcGetSelectionOwner,        //  23 GetSelectionOwner
    ProcConvertSelection,         //  24 ConvertSelection
    ProcSendEvent,                //  25 SendEvent
    ProcGrabPointer,              //  26 GrabPointer
    ProcUngrabPointer,            //  27 UngrabPointer
    ProcGrabButton,               //  28 GrabButton
    ProcUngrabButton,             //  29 UngrabButton
    ProcChangeActivePointerGrab,  //  30 ChangeActivePointerGrab
    ProcGrabKeyboard,             //  31 GrabKeyboard
    ProcUngrabKeyboard,           //  32 UngrabKeyboard
    ProcGrabKey,                  //  33 GrabKey
    ProcUngrabKey,                //  34 UngrabKey
    ProcAllowEvents,              //  35 AllowEvents
    ProcGrabServer,               //  36 GrabServer
    ProcUngrabServer,             //  37 UngrabServer
    ProcQueryPointer,             //  38 QueryPointer
    ProcGetMotionEvents,          //  39 GetMotionEvents
    ProcTranslateCoords,          //  40 TranslateCoordinates
    ProcWarpPointer,              //  41 WarpPointer
    ProcSetInputFocus,            //  42 SetInputFocus
    ProcGetInputFocus,            //  43 GetInputFocus
    ProcQueryKeymap,              //  44 QueryKeymap
    ProcOpenFont,                 //  45 OpenFont
    ProcCloseFont,                //  46 CloseFont
    ProcQueryFont,                //  47 QueryFont
    ProcQueryTextExtents,         //  48 QueryTextExtents
    ProcListFonts,                //  49 ListFonts
    ProcListFontsWithInfo,        //  50 ListFontsWithInfo
    ProcSetFontPath,              //  51 SetFontPath
    ProcGetFontPath,              //  52 GetFontPath
    ProcCreatePixmap,             //  53 CreatePixmap
    ProcFreePixmap,               //  54 FreePixmap
    ProcCreateGC,                 //  55 CreateGC
    ProcChangeGC,                 //  56 ChangeGC
    ProcCopyGC,                   //  57 CopyGC
    ProcSetDashes,                //  58 SetDashes
    ProcSetClipRectangles,        //  59 SetClipRectangles
    ProcFreeGC,                   //  60 FreeGC
    ProcClearToBackground,        //  61 ClearArea
    ProcCopyArea,                 //  62 CopyArea
    ProcCopyPlane,                //  63 CopyPlane
    ProcPolyPoint,                //  64 PolyPoint
    ProcPolyLine,                 //  65 PolyLine
    ProcPolySegment,              //  66 PolySegment
    ProcPolyRectangle,            //  67 PolyRectangle
    ProcPolyArc,                  //  68 PolyArc
    ProcFillPoly,                 //  69 FillPoly
    ProcPolyFillRectangle,        //  70 PolyFillRectangle
    ProcPolyFillArc,              //  71 PolyFillArc
    ProcPutImage,                 //  72 PutImage
    ProcGetImage,                 //  73 GetImage
    ProcPolyText,                 //  74 PolyText8
    ProcPolyText,                 //  75 PolyText16
    ProcImageText8,               //  76 ImageText8
    ProcImageText16,              //  77 ImageText16
    ProcCreateColormap,           //  78 CreateColormap
    ProcFreeColormap,             //  79 FreeColormap
    ProcCopyColormapAndFree,      //  80 CopyColormapAndFree
    ProcInstallColormap,          //  81 InstallColormap
    ProcUninstallColormap,        //  82 UninstallColormap
    ProcListInstalledColormaps,   //  83 ListInstalledColormaps
    ProcAllocColor,               //  84 AllocColor
    ProcAllocNamedColor,          //  85 AllocNamedColor
    ProcAllocColorCells,          //  86 AllocColorCells
    ProcAllocColorPlanes,         //  87 AllocColorPlanes
    ProcFreeColors,               //  88 FreeColors
    ProcStoreColors,              //  89 StoreColors
    ProcStoreNamedColor,          //  90 StoreNamedColor
    ProcQueryColors,              //  91 QueryColors
    ProcLookupColor,              //  92 LookupColor
    ProcCreateCursor,             //  93 CreateCursor
    ProcCreateGlyphCursor,        //  94 CreateGlyphCursor
    ProcFreeCursor,               //  95 FreeCursor
    ProcRecolorCursor,            //  96 RecolorCursor
    ProcQueryBestSize,            //  97 QueryBestSize
    ProcQueryExtension,           //  98 QueryExtension
    ProcListExtensions,           //  99 ListExtensions
    ProcChangeKeyboardMapping,    // 100 ChangeKeyboardMapping
    ProcGetKeyboardMapping,       // 101 GetKeyboardMapping
    ProcChangeKeyboardControl,    // 102 ChangeKeyboardControl
    ProcGetKeyboardControl,       // 103 GetKeyboardControl
    ProcBell,                     // 104 Bell
    ProcChangePointerControl,     // 105 ChangePointerControl
    ProcGetPointerControl,        // 106 GetPointerControl
    ProcSetScreenSaver,           // 107 SetScreenSaver
    ProcGetScreenSaver,           // 108 GetScreenSaver
    ProcChangeHosts,              // 109 ChangeHosts
    ProcListHosts,                // 110 ListHosts
    ProcChangeAccessControl,      // 111 SetAccessControl
    ProcChangeCloseDownMode,      // 112 SetCloseDownMode
    ProcKillClient,               // 113 KillClient
    ProcRotateProperties,         // 114 RotateProperties
    ProcForceScreenSaver,         // 115 ForceScreenSaver
    ProcSetPointerMapping,        // 116 SetPointerMapping
    ProcGetPointerMapping,        // 117 GetPointerMapping
    ProcSetModifierMapping,       // 118 SetModifierMapping
    ProcGetModifierMapping,       // 119 GetModifierMapping
    // 120-126: unused
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcNoOperation,  // 127 NoOperation
    // 128-255: extension requests; AddExtension stores the handlers of each extension it registers.
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
};

// Parallel to ProcVector: the same opcode must stand for the same request in both, or clients of
// one byte order would get a different service from the others. Several requests share a swapper
// because their layouts agree. SProcSimpleReq serves those with nothing wider than a byte after
// the length, such as GrabServer and Bell. SProcResourceReq serves those with a single 32-bit word
// to swap there, whether it is a resource id, as in MapWindow, or a time, as in UngrabPointer. A
// request that gains another wide field needs a swapper of its own. Unused opcodes go to
// ProcBadRequest directly, as there are no fields to swap.
ProcFunc SwappedProcVector[256] = {
    ProcBadRequest,                //   0 (no request)
    SProcCreateWindow,             //   1 CreateWindow
    SProcChangeWindowAttributes,   //   2 ChangeWindowAttributes
    SProcResourceReq,              //   3 GetWindowAttributes
    SProcResourceReq,              //   4 DestroyWindow
    SProcResourceReq,              //   5 DestroySubwindows
    SProcResourceReq,              //   6 ChangeSaveSet
    SProcReparentWindow,           //   7 ReparentWindow
    SProcResourceReq,              //   8 MapWindow
    SProcResourceReq,              //   9 MapSubwindows
    SProcResourceReq,              //  10 UnmapWindow
    SProcResourceReq,              //  11 UnmapSubwindows
    SProcConfigureWindow,          //  12 ConfigureWindow
    SProcResourceReq,              //  13 CirculateWindow
    SProcResourceReq,              //  14 GetGeometry
    SProcResourceReq,              //  15 QueryTree
    SProcInternAtom,               //  16 InternAtom
    SProcResourceReq,              //  17 GetAtomName
    SProcChangeProperty,           //  18 ChangeProperty
    SProcDeleteProperty,           //  19 DeleteProperty
    SProcGetProperty,              //  20 GetProperty
    SProcResourceReq,              //  21 ListProperties
    SProcSetSelectionOwner,        //  22 SetSelectionOwner
    SProcResourceReq,              //  23 GetSelectionOwner
    SProcConvertSelection,         //  24 ConvertSelection
    SProcSendEvent,                //  25 SendEvent
    SProcGrabPointer,              //  26 GrabPointer
    SProcResourceReq,              //  27 UngrabPointer
    SProcGrabButton,               //  28 GrabButton
    SProcUngrabButton,             //  29 UngrabButton
    SProcChangeActivePointerGrab,  //  30 ChangeActivePointerGrab
    SProcGrabKeyboard,             //  31 GrabKeyboard
    SProcResourceReq,              //  32 UngrabKeyboard
    SProcGrabKey,                  //  33 GrabKey
    SProcUngrabKey,                //  34 UngrabKey
    SProcResourceReq,              //  35 AllowEvents
    SProcSimpleReq,                //  36 GrabServer
    SProcSimpleReq,                //  37 UngrabServer
    SProcResourceReq,              //  38 QueryPointer
    SProcGetMotionEvents,          //  39 GetMotionEvents
    SProcTranslateCoords,          //  40 TranslateCoordinates
    SProcWarpPointer,              //  41 WarpPointer
    SProcSetInputFocus,            //  42 SetInputFocus
    SProcSimpleReq,                //  43 GetInputFocus
    SProcSimpleReq,                //  44 QueryKeymap
    SProcOpenFont,                 //  45 OpenFont
    SProcResourceReq,              //  46 CloseFont
    SProcResourceReq,              //  47 QueryFont
    SProcResourceReq,              //  48 QueryTextExtents
    SProcListFonts,                //  49 ListFonts
    SProcListFontsWithInfo,        //  50 ListFontsWithInfo
    SProcSetFontPath,              //  51 SetFontPath
    SProcSimpleReq,                //  52 GetFontPath
    SProcCreatePixmap,             //  53 CreatePixmap
    SProcResourceReq,              //  54 FreePixmap
    SProcCreateGC,                 //  55 CreateGC
    SProcChangeGC,                 //  56 ChangeGC
    SProcCopyGC,                   //  57 CopyGC
    SProcSetDashes,                //  58 SetDashes
    SProcSetClipRectangles,        //  59 SetClipRectangles
    SProcResourceReq,              //  60 FreeGC
    SProcClearToBackground,        //  61 ClearArea
    SProcCopyArea,                 //  62 CopyArea
    SProcCopyPlane,                //  63 CopyPlane
    SProcPoly,                     //  64 PolyPoint
    SProcPoly,                     //  65 PolyLine
    SProcPoly,                     //  66 PolySegment
    SProcPoly,                     //  67 PolyRectangle
    SProcPoly,                     //  68 PolyArc
    SProcFillPoly,                 //  69 FillPoly
    SProcPoly,                     //  70 PolyFillRectangle
    SProcPoly,                     //  71 PolyFillArc
    SProcPutImage,                 //  72 PutImage
    SProcGetImage,                 //  73 GetImage
    SProcPolyText,                 //  74 PolyText8
    SProcPolyText,                 //  75 PolyText16
    SProcImageText,                //  76 ImageText8
    SProcImageText,                //  77 ImageText16
    SProcCreateColormap,           //  78 CreateColormap
    SProcResourceReq,              //  79 FreeColormap
    SProcCopyColormapAndFree,      //  80 CopyColormapAndFree
    SProcResourceReq,              //  81 InstallColormap
    SProcResourceReq,              //  82 UninstallColormap
    SProcResourceReq,              //  83 ListInstalledColormaps
    SProcAllocColor,               //  84 AllocColor
    SProcAllocNamedColor,          //  85 AllocNamedColor
    SProcAllocColorCells,          //  86 AllocColorCells
    SProcAllocColorPlanes,         //  87 AllocColorPlanes
    SProcFreeColors,               //  88 FreeColors
    SProcStoreColors,              //  89 StoreColors
    SProcStoreNamedColor,          //  90 StoreNamedColor
    SProcQueryColors,              //  91 QueryColors
    SProcLookupColor,              //  92 LookupColor
    SProcCreateCursor,             //  93 CreateCursor
    SProcCreateGlyphCursor,        //  94 CreateGlyphCursor
    SProcResourceReq,              //  95 FreeCursor
    SProcRecolorCursor,            //  96 RecolorCursor
    SProcQueryBestSize,            //  97 QueryBestSize
    SProcQueryExtension,           //  98 QueryExtension
    SProcSimpleReq,                //  99 ListExtensions
    SProcChangeKeyboardMapping,    // 100 ChangeKeyboardMapping
    SProcSimpleReq,                // 101 GetKeyboardMapping
    SProcChangeKeyboardControl,    // 102 ChangeKeyboardControl
    SProcSimpleReq,                // 103 GetKeyboardControl
    SProcSimpleReq,                // 104 Bell
    SProcChangePointerControl,     // 105 ChangePointerControl
    SProcSimpleReq,                // 106 GetPointerControl
    SProcSetScreenSaver,           // 107 SetScreenSaver
    SProcSimpleReq,                // 108 GetScreenSaver
    SProcChangeHosts,              // 109 ChangeHosts
    SProcSimpleReq,                // 110 ListHosts
    SProcSimpleReq,                // 111 SetAccessControl
    SProcSimpleReq,                // 112 SetCloseDownMode
    SProcResourceReq,              // 113 KillClient
    SProcRotateProperties,         // 114 RotateProperties
    SProcSimpleReq,                // 115 ForceScreenSaver
    SProcSimpleReq,                // 116 SetPointerMapping
    SProcSimpleReq,                // 117 GetPointerMapping
    SProcSimpleReq,                // 118 SetModifierMapping
    SProcSimpleReq,                // 119 GetModifierMapping
    // 120-126: unused
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    SProcNoOperation,  // 127 NoOperation
    // 128-255: extension requests; AddExtension stores the handlers of each extension it registers.
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
    ProcBadRequest,
};

// Indexed by the opcode of the request being answered, since a reply does not name its request. A
// request without a reply keeps NotImplemented, so filling a slot goes together with giving the
// handler a reply. SGenericReply serves replies whose remaining fields are single bytes, such as
// the status of GrabPointer or the answer to QueryExtension. Data that follows a reply is a
// separate matter: ProcGetProperty and ProcListProperties, for example, swap the value and the
// atoms as they write them.
ReplySwapFunc ReplySwapVector[256] = {
    NotImplemented,                //   0 (no request)
    NotImplemented,                //   1 CreateWindow
    NotImplemented,                //   2 ChangeWindowAttributes
    SGetWindowAttributesReply,     //   3 GetWindowAttributes
    NotImplemented,                //   4 DestroyWindow
    NotImplemented,                //   5 DestroySubwindows
    NotImplemented,                //   6 ChangeSaveSet
    NotImplemented,                //   7 ReparentWindow
    NotImplemented,                //   8 MapWindow
    NotImplemented,                //   9 MapSubwindows
    NotImplemented,                //  10 UnmapWindow
    NotImplemented,                //  11 UnmapSubwindows
    NotImplemented,                //  12 ConfigureWindow
    NotImplemented,                //  13 CirculateWindow
    SGetGeometryReply,             //  14 GetGeometry
    SQueryTreeReply,               //  15 QueryTree
    SInternAtomReply,              //  16 InternAtom
    SGetAtomNameReply,             //  17 GetAtomName
    NotImplemented,                //  18 ChangeProperty
    NotImplemented,                //  19 DeleteProperty
    SGetPropertyReply,             //  20 GetProperty
    SListPropertiesReply,          //  21 ListProperties
    NotImplemented,                //  22 SetSelectionOwner
    SGetSelectionOwnerReply,       //  23 GetSelectionOwner
    NotImplemented,                //  24 ConvertSelection
    NotImplemented,                //  25 SendEvent
    SGenericReply,                 //  26 GrabPointer
    NotImplemented,                //  27 UngrabPointer
    NotImplemented,                //  28 GrabButton
    NotImplemented,                //  29 UngrabButton
    NotImplemented,                //  30 ChangeActivePointerGrab
    SGenericReply,                 //  31 GrabKeyboard
    NotImplemented,                //  32 UngrabKeyboard
    NotImplemented,                //  33 GrabKey
    NotImplemented,                //  34 UngrabKey
    NotImplemented,                //  35 AllowEvents
    NotImplemented,                //  36 GrabServer
    NotImplemented,                //  37 UngrabServer
    SQueryPointerReply,            //  38 QueryPointer
    SGetMotionEventsReply,         //  39 GetMotionEvents
    STranslateCoordsReply,         //  40 TranslateCoordinates
    NotImplemented,                //  41 WarpPointer
    NotImplemented,                //  42 SetInputFocus
    SGetInputFocusReply,           //  43 GetInputFocus
    SQueryKeymapReply,             //  44 QueryKeymap
    NotImplemented,                //  45 OpenFont
    NotImplemented,                //  46 CloseFont
    SQueryFontReply,               //  47 QueryFont
    SQueryTextExtentsReply,        //  48 QueryTextExtents
    SListFontsReply,               //  49 ListFonts
    SListFontsWithInfoReply,       //  50 ListFontsWithInfo
    NotImplemented,                //  51 SetFontPath
    SGetFontPathReply,             //  52 GetFontPath
    NotImplemented,                //  53 CreatePixmap
    NotImplemented,                //  54 FreePixmap
    NotImplemented,                //  55 CreateGC
    NotImplemented,                //  56 ChangeGC
    NotImplemented,                //  57 CopyGC
    NotImplemented,                //  58 SetDashes
    NotImplemented,                //  59 SetClipRectangles
    NotImplemented,                //  60 FreeGC
    NotImplemented,                //  61 ClearArea
    NotImplemented,                //  62 CopyArea
    NotImplemented,                //  63 CopyPlane
    NotImplemented,                //  64 PolyPoint
    NotImplemented,                //  65 PolyLine
    NotImplemented,                //  66 PolySegment
    NotImplemented,                //  67 PolyRectangle
    NotImplemented,                //  68 PolyArc
    NotImplemented,                //  69 FillPoly
    NotImplemented,                //  70 PolyFillRectangle
    NotImplemented,                //  71 PolyFillArc
    NotImplemented,                //  72 PutImage
    SGetImageReply,                //  73 GetImage
    NotImplemented,                //  74 PolyText8
    NotImplemented,                //  75 PolyText16
    NotImplemented,                //  76 ImageText8
    NotImplemented,                //  77 ImageText16
    NotImplemented,                //  78 CreateColormap
    NotImplemented,                //  79 FreeColormap
    NotImplemented,                //  80 CopyColormapAndFree
    NotImplemented,                //  81 InstallColormap
    NotImplemented,                //  82 UninstallColormap
    SListInstalledColormapsReply,  //  83 ListInstalledColormaps
    SAllocColorReply,              //  84 AllocColor
    SAllocNamedColorReply,         //  85 AllocNamedColor
    SAllocColorCellsReply,         //  86 AllocColorCells
    SAllocColorPlanesReply,        //  87 AllocColorPlanes
    NotImplemented,                //  88 FreeColors
    NotImplemented,                //  89 StoreColors
    NotImplemented,                //  90 StoreNamedColor
    SQueryColorsReply,             //  91 QueryColors
    SLookupColorReply,             //  92 LookupColor
    NotImplemented,                //  93 CreateCursor
    NotImplemented,                //  94 CreateGlyphCursor
    NotImplemented,                //  95 FreeCursor
    NotImplemented,                //  96 RecolorCursor
    SQueryBestSizeReply,           //  97 QueryBestSize
    SGenericReply,                 //  98 QueryExtension
    SListExtensionsReply,          //  99 ListExtensions
    NotImplemented,                // 100 ChangeKeyboardMapping
    SGetKeyboardMappingReply,      // 101 GetKeyboardMapping
    NotImplemented,                // 102 ChangeKeyboardControl
    SGetKeyboardControlReply,      // 103 GetKeyboardControl
    NotImplemented,                // 104 Bell
    NotImplemented,                // 105 ChangePointerControl
    SGetPointerControlReply,       // 106 GetPointerControl
    NotImplemented,                // 107 SetScreenSaver
    SGetScreenSaverReply,          // 108 GetScreenSaver
    NotImplemented,                // 109 ChangeHosts
    SListHostsReply,               // 110 ListHosts
    NotImplemented,                // 111 SetAccessControl
    NotImplemented,                // 112 SetCloseDownMode
    NotImplemented,                // 113 KillClient
    NotImplemented,                // 114 RotateProperties
    NotImplemented,                // 115 ForceScreenSaver
    SGenericReply,                 // 116 SetPointerMapping
    SGetPointerMappingReply,       // 117 GetPointerMapping
    SGenericReply,                 // 118 SetModifierMapping
    SGetModifierMappingReply,      // 119 GetModifierMapping
    // 120-126: unused
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,  // 127 NoOperation
    // 128-255: extension requests; AddExtension stores the handlers of each extension it registers.
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
};

// Indexed by the event type without the top bit, which the protocol uses to mark events that came
// from SendEvent; hence 128 slots and not 256. Errors share the table as type 0, while type 1 is a
// reply and goes through ReplySwapVector instead. Events with the same layout share a swapper,
// such as the key, button and motion events in slots 2 to 6. The PropertyNotify events sent for
// property changes use slot 28.
EventSwapFunc EventSwapVector[128] = {
    SErrorEvent,             //   0 error
    NotImplemented,          //   1 (reply)
    SKeyButtonPtrEvent,      //   2 KeyPress
    SKeyButtonPtrEvent,      //   3 KeyRelease
    SKeyButtonPtrEvent,      //   4 ButtonPress
    SKeyButtonPtrEvent,      //   5 ButtonRelease
    SKeyButtonPtrEvent,      //   6 MotionNotify
    SEnterLeaveEvent,        //   7 EnterNotify
    SEnterLeaveEvent,        //   8 LeaveNotify
    SFocusEvent,             //   9 FocusIn
    SFocusEvent,             //  10 FocusOut
    SKeymapNotifyEvent,      //  11 KeymapNotify
    SExposeEvent,            //  12 Expose
    SGraphicsExposureEvent,  //  13 GraphicsExposure
    SNoExposureEvent,        //  14 NoExposure
    SVisibilityEvent,        //  15 VisibilityNotify
    SCreateNotifyEvent,      //  16 CreateNotify
    SDestroyNotifyEvent,     //  17 DestroyNotify
    SUnmapNotifyEvent,       //  18 UnmapNotify
    SMapNotifyEvent,         //  19 MapNotify
    SMapRequestEvent,        //  20 MapRequest
    SReparentEvent,          //  21 ReparentNotify
    SConfigureNotifyEvent,   //  22 ConfigureNotify
    SConfigureRequestEvent,  //  23 ConfigureRequest
    SGravityEvent,           //  24 GravityNotify
    SResizeRequestEvent,     //  25 ResizeRequest
    SCirculateEvent,         //  26 CirculateNotify
    SCirculateEvent,         //  27 CirculateRequest
    SPropertyEvent,          //  28 PropertyNotify
    SSelectionClearEvent,    //  29 SelectionClear
    SSelectionRequestEvent,  //  30 SelectionRequest
    SSelectionNotifyEvent,   //  31 SelectionNotify
    SColormapEvent,          //  32 ColormapNotify
    SClientMessageEvent,     //  33 ClientMessage
    SMappingEvent,           //  34 MappingNotify
    // 35-127: extension events; an extension with events stores its own swapper.
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
    NotImplemented,
};

// Lets the two steps of connection setup run as if they were requests 1 and 2, through the same
// ProcFunc type as ordinary requests. Their order matters: the connection prefix contains 16-bit
// lengths, which cannot be read correctly until the client's byte order is known from the first
// step. There are only three slots, so the table must not be indexed with an ordinary opcode.
// Extensions have no part in the setup, so the table can be constant.
const ProcFunc InitialVector[3] = {
    ProcBadRequest,           // 0: no request
    ProcInitialConnection,    // 1: the fake first request: byte order
    ProcEstablishConnection,  // 2: the connection prefix with its name and data
};
