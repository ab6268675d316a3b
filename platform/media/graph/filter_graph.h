// The filter graph (CLSID_FilterGraph): IGraphBuilder, IFilterGraph2, IMediaControl,
// IMediaEvent, IMediaEventSink, IMediaFilter (its clock), IMediaSeeking and IErrorText.
//
// Building:
//   - AddFilter keeps the filters in the order they were added; names are unique (a clash gets
//     " 0001", " 0002", ... appended and VFW_S_DUPLICATE_NAME). A filter added while the graph
//     has a clock is given it.
//   - ConnectDirect checks that the pins are an output and an input of filters in this graph and
//     calls IPin::Connect on the output.
//   - Reconnect / ReconnectEx disconnect both ends of the pin's connection and connect the same
//     pins again (with the type given, else negotiating).
//   - Connect(out, in): a direct connection first; then the registered filters whose registered
//     input types match a type the output pin offers, highest merit first: each is created by
//     CLSID, added under its registered name, connected to `out` and then (recursively) from
//     each of its output pins to `in`; a candidate whose connection fails is removed again.
//   - Render(out): the candidates are the registered filters whose registered input types match
//     (at their merit) and the filters already in the graph with an unconnected input pin (at
//     MERIT_PREFERRED, or their registered merit when higher), highest merit first; a candidate
//     that connects has each of its output pins rendered in turn, and stays only if that all
//     works. Below a filter that Render inserted, the filters already in the graph come before
//     every registered one, so the chain ends as soon as it reaches them. So a registered
//     transform above MERIT_PREFERRED goes between a source and the renderer the application put
//     in the graph. Registered filters of merit MERIT_DO_NOT_USE or below, and filters already in
//     the chain being built, are never tried.
//   Connect and Render stop after 8 filters in a chain.
// Running:
//   - Pause / Run from Stopped choose the clock first, when none was set with SetSyncSource:
//     the first renderer (a filter without output pins, in the order added) that answers
//     IReferenceClock, else the first other filter that does, else a system clock;
//     SetSyncSource is called on every filter (and on filters that those calls add to the graph)
//     before any filter changes state.
//   - State changes go to the renderers first and to the sources last (a filter before every
//     filter upstream of it); Stop likewise, so a source thread is never left waiting.
//   - The graph counts the renderers (filters with a connected input pin and no output pins)
//     when it runs; once each has sent EC_COMPLETE, one EC_COMPLETE is queued and
//     WaitForCompletion returns it. EC_ERRORABORT, EC_ERRORABORTEX and EC_USERABORT end the wait
//     at once (with EC_ERRORABORT or EC_USERABORT). Every event is also queued for GetEvent.
// Seeking (IMediaSeeking) goes to the pin upstream of the first renderer that seeks; a new
// current position while running pauses the graph, moves the source (which flushes) and runs
// again with the stream time back at 0.
// A file that AddSourceFilter or RenderFile cannot load fails with the source's result; the
// graph's IErrorText then gives the source's message (the file and the reason).
// Every method may be called from any thread; streaming threads only call Notify.
#pragma once

#include "platform/media/base/interfaces.h"
#include "platform/media/graph/filter_mapper.h"

namespace platform {

// A new graph through CoCreateInstance(CLSID_FilterGraph).
HRESULT CreateFilterGraph(IGraphBuilder** graph);

// Create function of the built-in class.
CUnknown* CreateFilterGraphInstance(IUnknown* outer, HRESULT* phr);

}  // namespace platform
