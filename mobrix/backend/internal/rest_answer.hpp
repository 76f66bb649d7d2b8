// How a REST answer becomes an outcome: the body is decoded as the answer's model, then the
// model's "status" is judged. Request-layer and decoding errors pass through unchanged. Shared by
// the services and the lease manager's own requests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/rest_envelope.hpp"
#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/error.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

// Decodes the answer body as a Model, then hands the model to `onModel`, which gives the outcome.
template <class T, class Model, class OnModel>
Response<T> handleAnswer(const Response<ResponseBytes>& outcome, OnModel&& onModel) {
  if (const Error* e = outcome.error()) return Response<T>::error(*e);
  auto decoded = jsoncoding::decodeBody<Model>(*outcome.value());
  if (const Error* e = decoded.error()) return Response<T>::error(*e);
  return std::forward<OnModel>(onModel)(*decoded.value());
}

// The error {domain, status, message} of an answer whose status is not the one the flow needs.
template <class T>
Response<T> statusError(const char* domain, std::int64_t status, const std::string& message) {
  return Response<T>::error(Error(domain, status, message));
}

// The data of a {status, data, message} answer with status 200; another status is the error
// {"ZENTU", status, message}.
template <class Data>
Response<Data> envelopeData(const Response<ResponseBytes>& outcome) {
  return handleAnswer<Data, RestEnvelope<Data>>(outcome, [](const RestEnvelope<Data>& m) {
    if (m.status != 200) return statusError<Data>(kZentuErrorDomain, m.status, m.message);
    return Response<Data>::object(m.data);
  });
}

// The request layer's completion of a request whose answer `handler` turns into the value that
// `completion` takes.
template <class Completion, class Handler>
SessionService::Completion answeredBy(Completion completion, Handler handler) {
  return [completion = std::move(completion), handler = std::move(handler)](Response<ResponseBytes> r) {
    completion(handler(r));
  };
}

}  // namespace mobrix
