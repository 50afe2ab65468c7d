#pragma once
// X11, Xft and cairo handles, declared as their headers declare them so this header stays free of their
// macros (None, Bool, Status, True, ...).
struct _XDisplay;
typedef struct _XDisplay Display;
typedef struct _XGC* GC;
typedef struct _XIM* XIM;
typedef struct _XIC* XIC;
typedef struct _XOC* XFontSet;
typedef union _XEvent XEvent;
typedef unsigned long XID;
typedef XID Window;
typedef XID Drawable;
typedef XID Pixmap;
typedef XID Cursor;
typedef XID Colormap;
typedef XID Font;
typedef unsigned long Atom;
typedef struct _XftDraw XftDraw;
typedef struct _XftFont XftFont;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
