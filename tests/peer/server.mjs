// The GraphQL peer of the client's peer tests: Apollo Server over the SDL in schema/, with mocked
// resolvers and a few scripted errors, served over TLS on 127.0.0.1 (an ephemeral port).
//
//   node server.mjs --schema DIR --cert FILE --key FILE
//
// Once listening it writes one JSON line to stdout, {"port": N, "variables": {...}}, where
// "variables" holds, per operation document of DIR/operations, sample variables that this schema
// accepts. It ends when its standard input closes, so it never outlives the test that started it.
//
// Scripted errors (everything else is mocked):
//   - setPin with "previousPin" WRONG_OLD_PIN: a resolver error, so "setPin" is null beside it;
//   - verifyPin with "vin" UNKNOWN_VIN: the same, for a query;
//   - "Authorization: Bearer EXPIRED_TOKEN": the request context refuses with HTTP 401.
// A variable of the wrong type is refused by Apollo Server itself.
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import { ApolloServer, HeaderMap } from '@apollo/server';
import { ApolloServerPluginLandingPageDisabled } from '@apollo/server/plugin/disabled';
import { addMocksToSchema } from '@graphql-tools/mock';
import { makeExecutableSchema } from '@graphql-tools/schema';
import {
  GraphQLEnumType,
  GraphQLError,
  GraphQLInputObjectType,
  GraphQLList,
  GraphQLNonNull,
  GraphQLScalarType,
  Kind,
  parse,
  typeFromAST,
} from 'graphql';

const WRONG_OLD_PIN = '0000';
const UNKNOWN_VIN = 'VIN-UNKNOWN';
const EXPIRED_TOKEN = 'expired-token';

const { values: options } = parseArgs({
  options: { schema: { type: 'string' }, cert: { type: 'string' }, key: { type: 'string' } },
});
if (!options.schema || !options.cert || !options.key) {
  process.stderr.write('usage: node server.mjs --schema DIR --cert FILE --key FILE\n');
  process.exit(2);
}

// Every .graphql file under dir, sorted by path so the SDL reads the same on every machine.
function graphqlFiles(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...graphqlFiles(path));
    else if (entry.isFile() && entry.name.endsWith('.graphql')) found.push(path);
  }
  return found.sort();
}

const operationsDir = join(options.schema, 'operations');
const sdl = graphqlFiles(options.schema)
  .filter((path) => !path.startsWith(operationsDir + '/'))
  .map((path) => readFileSync(path, 'utf8'))
  .join('\n');
const baseSchema = makeExecutableSchema({ typeDefs: sdl });

// Mocked values a real backend could send: ISO dates, ID strings, every enum its first value.
let nextId = 0;
const mocks = {
  ID: () => `id-${++nextId}`,
  String: () => 'mocked',
  Int: () => 42,
  Float: () => 12.5,
  Boolean: () => true,
  DateTime: () => '2024-05-17T09:30:00.000Z',
};
for (const type of Object.values(baseSchema.getTypeMap())) {
  if (type instanceof GraphQLEnumType && !type.name.startsWith('__')) {
    const first = type.getValues()[0].value;
    mocks[type.name] = () => first;
  }
}

function refusal(message, code) {
  return new GraphQLError(message, { extensions: { code } });
}

const schema = addMocksToSchema({
  schema: baseSchema,
  mocks,
  resolvers: (store) => ({
    DeviceM: {
      setPin: (parent, { data }) => {
        if (data?.previousPin === WRONG_OLD_PIN) throw refusal('400, Bad Request: Wrong PIN', 'BAD_USER_INPUT');
        return store.get(parent, 'setPin');
      },
    },
    VehiclesQ: {
      verifyPin: (parent, { data }) => {
        if (data?.vin === UNKNOWN_VIN) throw refusal('No vehicle has this VIN.', 'NOT_FOUND');
        return store.get(parent, 'verifyPin');
      },
    },
  }),
});

// Sample input values the schema accepts: required input fields only, one element per list.
function sampleInput(type) {
  if (type instanceof GraphQLNonNull) return sampleInput(type.ofType);
  if (type instanceof GraphQLList) return [sampleInput(type.ofType)];
  if (type instanceof GraphQLEnumType) return type.getValues()[0].name;
  if (type instanceof GraphQLInputObjectType) {
    const value = {};
    for (const field of Object.values(type.getFields())) {
      if (field.type instanceof GraphQLNonNull && field.defaultValue === undefined) value[field.name] = sampleInput(field.type);
    }
    return value;
  }
  if (type instanceof GraphQLScalarType) {
    switch (type.name) {
      case 'Int': return 7;
      case 'Float': return 1.5;
      case 'Boolean': return true;
      case 'DateTime': return '2024-05-17T09:30:00.000Z';
      default: return 'sample';
    }
  }
  throw new Error(`no sample for ${type}`);
}

const variables = {};
for (const path of graphqlFiles(operationsDir)) {
  for (const definition of parse(readFileSync(path, 'utf8')).definitions) {
    if (definition.kind !== Kind.OPERATION_DEFINITION || !definition.variableDefinitions?.length) continue;
    const sample = {};
    for (const variable of definition.variableDefinitions) {
      sample[variable.variable.name.value] = sampleInput(typeFromAST(schema, variable.type));
    }
    variables[definition.name.value] = sample;
  }
}

const apollo = new ApolloServer({
  schema,
  cache: 'bounded',
  // As servers of application/graphql-response+json answer request errors (and Apollo Server 5 by default).
  status400ForVariableCoercionErrors: true,
  includeStacktraceInErrorResponses: false,
  plugins: [ApolloServerPluginLandingPageDisabled()],
});
await apollo.start();

async function context({ headers }) {
  if (headers.get('authorization') === `Bearer ${EXPIRED_TOKEN}`) {
    throw new GraphQLError('Your session has expired.', { extensions: { code: 'UNAUTHENTICATED', http: { status: 401 } } });
  }
  return {};
}

async function handle(request, response) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8');
  const headers = new HeaderMap();
  for (const [name, value] of Object.entries(request.headers)) {
    headers.set(name, Array.isArray(value) ? value.join(', ') : value);
  }
  let body;
  if (text.length > 0) {
    try {
      body = JSON.parse(text);
    } catch {
      response.writeHead(400, { 'content-type': 'text/plain' }).end('The body is not JSON.');
      return;
    }
  }
  const answer = await apollo.executeHTTPGraphQLRequest({
    httpGraphQLRequest: { method: request.method, headers, search: new URL(request.url, 'https://peer').search, body },
    context: () => context({ headers }),
  });
  for (const [name, value] of answer.headers) response.setHeader(name, value);
  response.statusCode = answer.status ?? 200;
  if (answer.body.kind === 'complete') {
    response.end(answer.body.string);
  } else {
    for await (const chunk of answer.body.asyncIterator) response.write(chunk);
    response.end();
  }
}

const server = createServer({ cert: readFileSync(options.cert), key: readFileSync(options.key) }, (request, response) => {
  handle(request, response).catch((error) => {
    process.stderr.write(`peer: ${error.stack ?? error}\n`);
    if (!response.headersSent) response.statusCode = 500;
    response.end();
  });
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port, variables }) + '\n');
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
